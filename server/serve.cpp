/*
 * Starts the server in a fixed order: it checks the settings, the listen address and the
 * terminal's copy, then opens the metrics' listener, the players' listeners and the bridge's
 * socket, blocks the stopping signals, starts websocketd when KESTIV_WEBSOCKET is set, prints its
 * one line, tells systemd it is ready and hands everything, gathered in a ServerStart, to
 * runServer. A failed check ends it with status 2 and every problem printed, a listener that
 * cannot open with status 1, and a bridge that cannot start with startBridge's status.
 * checkSettings runs the same checks without listening.
 */
#include "serve.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge.h"
#include "bridge_socket.h"
#include "event_loop.h"
#include "listeners.h"
#include "metrics_endpoint.h"
#include "resource_limits.h"
#include "settings.h"
#include "terminal_copy.h"

namespace {

// The name that opens every line this file writes to standard error.
const char* const who = "kestiv-seat";

// Unknown names only warn: they never join the problems, so a misspelt name alone does not stop
// the start.
void warnOfUnknownNames() {
    for (const std::string& warning : unknownSettingNames()) {
        std::fprintf(stderr, "kestiv-seat: warning: %s\n", warning.c_str());
    }
}

// Prints every problem before answering, so a caller reports and tests in one call; true only for
// an empty list.
bool reportProblems(const std::vector<std::string>& problems, const char* who) {
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
    }
    return problems.empty();
}

// systemd's readiness protocol: READY=1 in a datagram to NOTIFY_SOCKET.
void notifyReady() {
    const char* given = std::getenv("NOTIFY_SOCKET");
    std::string path = given != nullptr ? given : "";
    // No variable means no systemd waiting for readiness; a path that fills sun_path or more is
    // skipped, so the copy below cannot overrun it.
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // A leading '@' names a socket in Linux's abstract namespace, whose address begins with a NUL
    // byte instead.
    if (path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const char ready[] = "READY=1";
    // The length counts the path's bytes exactly, with no terminating NUL, since for an abstract
    // name every byte given is part of the name.
    sendto(notify, ready, sizeof ready - 1, 0, reinterpret_cast<sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size()));
    close(notify);
}

// The metrics' listener when KESTIV_METRICS is set, else -1; false, with
// the problem, when it cannot listen.
bool listenForScrapesIfAsked(const GameSettings& settings, int& scrapes, const char* who) {
    // Set before any return, so the caller sees -1 whenever no metrics were asked for.
    scrapes = -1;
    if (settings.metrics.empty()) {
        return true;
    }
    std::string problem;
    scrapes = listenForScrapes(settings.metrics, problem);
    if (scrapes < 0) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
        return false;
    }
    return true;
}

// The bridge's socket: in the seats folder when there is one, for a bridge
// that systemd runs apart; else under a random name, for this server's own
// websocketd, when KESTIV_WEBSOCKET asks for one; else none (-1, true).
bool listenForBridge(const GameSettings& settings, int& listener) {
    listener = -1;
    std::string problem;
    std::string folder = seatsFolder();
    if (!folder.empty()) {
        listener = listenInFolder(folder, problem);
    } else if (!settings.websocket.empty()) {
        std::string name;
        listener = listenUnderRandomName(name, problem);
        // The name goes to the environment so that the bridge serve starts later inherits it;
        // serve unsets it again once that bridge has started.
        setenv(bridgeSocketVariable, name.c_str(), 1);
    } else {
        return true;
    }
    if (listener < 0) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
    }
    return listener >= 0;
}

// The players' listeners: systemd's sockets when it passed some, else one of
// this server's own on `listen`. Returns false when it cannot listen.
bool listenForPlayers(const Listen& listen, ServerStart& start, std::string& described) {
    // Sockets from systemd win: the listen address is then still checked by checkStart but never
    // used.
    start.listeners = socketsFromSystemd();
    if (!start.listeners.empty()) {
        described = "the sockets systemd passed";
        return true;
    }
    std::string problem;
    int listener = listenOnTcp(listen, problem);
    if (listener < 0) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
        return false;
    }
    start.listeners.push_back(listener);
    described = describeListen(listen);
    return true;
}

// Everything wrong with the settings, the address and the terminal; `start`
// gets the settings and the terminal's copy.
std::vector<std::string> checkStart(const std::string& listenText, const std::string& terminal,
                                    Listen& listen, ServerStart& start) {
    std::vector<std::string> problems = readGameSettings(start.settings);
    warnOfUnknownNames();
    if (!parseListen(listenText, listen)) {
        problems.push_back(
            "the address to listen on must be PORT, IPV4-ADDRESS:PORT or [IPV6-ADDRESS]:PORT, not '" +
            listenText + "'");
    }
    std::string problem;
    if (!copyTerminal(terminal, start.terminal, problem)) {
        problems.push_back(problem);
    }
    // The limits are checked only when everything else is right, so descriptorsNeeded works from
    // settings that all parsed.
    if (problems.empty() &&
        !(problem = limitsProblem(start.settings, ownLimits(descriptorsNeeded(start.settings)))).empty()) {
        problems.push_back(problem);
    }
    return problems;
}

}  // namespace

int serve(const std::string& self, const std::string& listenText, const std::string& terminal) {
    ServerStart start;
    Listen listen;
    if (!reportProblems(checkStart(listenText, terminal, listen, start), who)) {
        return 2;
    }
    std::string described;
    // Listeners open in this order, and the first one that fails stops the start with status 1.
    if (!listenForScrapesIfAsked(start.settings, start.scrapes, who) ||
        !listenForPlayers(listen, start, described) ||
        !listenForBridge(start.settings, start.bridgeListener)) {
        return 1;
    }
    sigset_t stopping = stoppingSignals();
    // Blocked from here, a stopping signal that comes while the bridge starts stays pending
    // instead of acting at once.
    blockServerSignals(stopping);
    std::string also;
    if (!start.settings.websocket.empty()) {
        Listen bridge;
        // KESTIV_WEBSOCKET's form was already checked with the settings in checkStart, so the
        // result is not tested here.
        parseListen(start.settings.websocket, bridge);
        // Stays 1 unless startBridge sets another, and becomes the exit status when no bridge
        // runs.
        int status = 1;
        start.bridge = startBridge(bridge, start.settings, self, terminal, status);
        if (start.bridge < 0) {
            return status;
        }
        also = "; WebSocket bridge on " + describeListen(bridge) + " for pages of " +
               start.settings.websocketOrigin;
    }
    // Processes started from here on do not inherit the bridge's socket name.
    unsetenv(bridgeSocketVariable);
    std::printf("%s: kestiv's terminal listens on %s%s; %s\n", who, described.c_str(), also.c_str(),
                settingsOnOneLine(start.settings).c_str());
    // Standard output may be buffered when it is a pipe or the journal; flushing puts the line out
    // before the loop runs.
    std::fflush(stdout);
    notifyReady();
    return runServer(start, stopping);
}

int checkSettings() {
    GameSettings settings{};
    std::vector<std::string> problems = readGameSettings(settings);
    warnOfUnknownNames();
    // KESTIV_SEATS is read straight from the environment here, so a KESTIV_SEATS line in the
    // settings file is not checked.
    const char* seats = std::getenv("KESTIV_SEATS");
    std::string problem;
    if (seats != nullptr && *seats != '\0' && !checkSeatsFolder(seats, problem)) {
        problems.push_back("KESTIV_SEATS: " + problem);
    }
    if (problems.empty() &&
        !(problem = limitsProblem(settings, ownLimits(descriptorsNeeded(settings)))).empty()) {
        problems.push_back(problem);
    }
    if (!reportProblems(problems, "kestiv-seat")) {
        return 1;
    }
    // The settings are listed only when nothing is wrong.
    std::fputs(listGameSettings(settings).c_str(), stdout);
    return 0;
}
