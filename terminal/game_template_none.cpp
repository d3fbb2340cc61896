// Where no game server runs the terminal (Windows, the browser): every
// terminal starts afresh.
#include "game_template.h"

void playAsGameOfTemplateIfAsked() {}
