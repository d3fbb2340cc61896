#pragma once
// The server's one event loop: it accepts every connection, TCP or a
// bridge's, reads every player and game, reaps every game, and keeps every
// deadline, never blocking on any of them.
#include <sys/types.h>
#include <csignal>
#include <vector>

#include "settings.h"
#include "terminal_copy.h"

struct ServerStart {
    GameSettings settings;
    TerminalCopy terminal;
    std::vector<int> listeners;  // listening TCP sockets, non-blocking
    int bridgeListener = -1;     // a bridge's unix socket, or -1
    int scrapes = -1;            // the metrics' listener, or -1
    pid_t bridge = -1;           // websocketd, when this server runs it
};

// The signals that stop the server gracefully, and SIGHUP, which reloads it,
// less those ignored when it started (nohup, a script's &), which stay
// ignored.
sigset_t stoppingSignals();

// Blocks `signals` and SIGCHLD, which the loop reads.
void blockServerSignals(const sigset_t& signals);

// Serves until a stopping signal has ended every game and closed every
// connection, or the terminal cannot be run and the games in play are over.
// Returns the exit status: 128 + the signal that stopped it, or 1.
int runServer(const ServerStart& start, const sigset_t& stopping);

// Closes the listeners: a new connection is refused, which a balancer in
// front takes as a sign to send the player to another server.
void stopListening();
