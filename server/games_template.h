#pragma once
// The template of the server's games: the terminal, started once from the
// server's copy in a mode of its own, builds its tree and then forks a game
// for every pseudo-terminal the server hands it, so that every game shares
// the tree's pages and pays only for what it writes. Each game becomes the
// server's child (the server is a subreaper), which reaps and limits it as a
// terminal it started itself.
#include <sys/types.h>
#include <string>

#include "game_process.h"
#include "terminal_copy.h"

struct GamesTemplate {
    pid_t process = -1;  // -1: none runs; games start afresh
    int socket = -1;
    // The most address space it took to build the tree, with no cap: a game
    // capped below it is started afresh, which then runs out of memory
    // exactly where such a terminal does, if it does (0: not known).
    long long peakBytes = 0;
};

// Starts the template from `copy` and waits until its tree is built. Returns
// false, with `problem` saying why, when it cannot start or ends first.
bool startGamesTemplate(const TerminalCopy& copy, GamesTemplate& games, std::string& problem);

// Whether a game under `limits` can be forked from the template as it
// would have started afresh: its memory cap holds the tree's building.
bool templateFits(const GamesTemplate& games, const GameLimits& limits);

// Asks the template for a game whose controlling terminal and output are
// `follower` and whose input is `input`, under `limits`, for the server
// `server`. Returns the game's process; -1, with `problem`, when the
// template could not fork one (short of processes or memory); -2, with
// `problem`, when the template did not answer as it should, and is to be
// replaced.
pid_t forkGame(const GamesTemplate& games, int follower, int input, const GameLimits& limits,
               pid_t server, std::string& problem);

// Lets the template go: it ends once it reads the end of its socket, and is
// killed besides; its games play on. The caller reaps it.
void endGamesTemplate(GamesTemplate& games);
