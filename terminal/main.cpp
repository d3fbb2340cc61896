/*
 * Only a forked game, or a terminal not a template, reaches the session.
 */
#include <cstdio>

#include "game_template.h"
#include "session.h"

int main() {
    playAsGameOfTemplateIfAsked();
    startSession();
    endSession(runCommands(stdin));
}
