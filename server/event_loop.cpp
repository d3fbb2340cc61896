/*
 * Runs the server as a single-threaded epoll loop over the shared state in `server`. Every watched
 * descriptor carries a 64-bit tag: scrape tags; connection tags for a player's socket,
 * pseudo-terminal and input; and own tags for the signalfd, the one-second timer, the bridge
 * listener and the TCP listeners from 16 up. dispatch routes each ready event, and keepDeadlines
 * then fires the deadlines that are due. After a stop the loop keeps running until every
 * connection is gone and the bridge, sent SIGTERM once, has been reaped.
 */
#include "event_loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge_socket.h"
#include "metrics_endpoint.h"
#include "player_connection.h"
#include "relay.h"
#include "seating.h"
#include "sentences.h"

Server server;

namespace {

// The server's own descriptors' tags, beside the connections'.
constexpr std::uint64_t signalsTag = 0;
constexpr std::uint64_t timerTag = 1;
constexpr std::uint64_t bridgeListenerTag = 2;
// A listener's index is its tag number minus 16: the third listener, index 2, has tag 18.
constexpr std::uint64_t firstListenerTag = 16;
// Places in line are told again at most this often, in seconds: a player
// learns their new place within a second of a seat freeing.
constexpr long placeTicks = 1;

std::uint64_t ownTag(std::uint64_t number) { return tagOf(number, Watched::own); }

void watchOwn(int descriptor, std::uint64_t number) {
    epoll_event event{};
    // Level-triggered, since no EPOLLET is set, so a listener with a queue left is reported again
    // on the next wait.
    event.events = EPOLLIN;
    event.data.u64 = ownTag(number);
    epoll_ctl(server.events, EPOLL_CTL_ADD, descriptor, &event);
}

bool closing() { return server.stoppedBy != 0 || server.terminalUnrunnable; }

// Out of descriptors: the spare one is given up for a moment to tell one
// waiting player why, so that the listener's queue moves and nobody hangs.
// Returns whether a player was waiting: accept() finds no descriptor before
// it looks at the queue, so an empty queue fails as a full table does.
bool turnAwayForWantOfDescriptors(int listener) {
    // -1 when the last reopening of /dev/null failed; tick tries again every second.
    if (server.spareDescriptor < 0) {
        return false;
    }
    close(server.spareDescriptor);
    int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket >= 0) {
        send(socket, cannotStartMessage.data(), cannotStartMessage.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(socket);
        ++server.live.metrics.turnedAway[static_cast<size_t>(Refusal::noResources)];
        std::fprintf(stderr, "kestiv-seat: a connection turned away: no open file left for it\n");
    }
    server.spareDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return socket >= 0;
}

void takeConnection(int socket, bool bridged) {
    // A bridged socket from another user is closed without a word.
    if (bridged && !peerIsThisUser(socket)) {
        close(socket);
        return;
    }
    char first = 0;
    // MSG_PEEK leaves the byte in place for later reads. A result of 0 means an orderly close,
    // while -1 (nothing sent yet) keeps the connection.
    if (!bridged && recv(socket, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
        close(socket);  // gone before a word, as a connect-and-close flood leaves it
        return;
    }
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ConnectionId id = server.nextConnection++;
    Connection& connection = server.connections[id];
    connection.socket = socket;
    connection.bridged = bridged;
    epoll_event event{};
    // No event bits are requested here, so epoll reports only errors and hangups until the mask is
    // changed.
    event.data.u64 = tagOf(id, Watched::socket);
    epoll_ctl(server.events, EPOLL_CTL_ADD, socket, &event);
    welcome(id);
}

// Accepts until the queue is empty, which a non-blocking listener reports as an error. When
// descriptors run out, one waiting player is turned away each pass and accepting goes on; aborted
// and interrupted accepts are retried.
void acceptAll(int listener, bool bridged) {
    for (;;) {
        int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket >= 0) {
            takeConnection(socket, bridged);
        } else if (errno == EMFILE || errno == ENFILE) {
            if (!turnAwayForWantOfDescriptors(listener)) {
                return;
            }
        } else if (errno != EINTR && errno != ECONNABORTED) {
            return;
        }
    }
}

void reap() {
    int status = 0;
    rusage used{};
    pid_t child = 0;
    // With -1 every child is reaped, including games the template forked, which the subreaper
    // setting makes the server's own; the rusage goes with each game's status. Children found in
    // no table are reaped and ignored.
    while ((child = wait4(-1, &status, WNOHANG, &used)) > 0) {
        if (child == server.gamesTemplate.process) {
            std::fprintf(
                stderr,
                "kestiv-seat: the games' template ended; games start afresh until it is started again\n");
            // Reaped: its process number may already be another's, never to be killed.
            server.gamesTemplate.process = -1;
            endGamesTemplate(server.gamesTemplate);
            // A fresh template is tried no sooner than one second later, when tick next checks
            // templateAgain.
            server.templateAgain = Clock::now() + std::chrono::seconds(1);
            continue;
        }
        if (child == server.bridge) {
            server.bridge = -1;
            if (!closing()) {
                std::fprintf(stderr, "kestiv-seat: the WebSocket bridge ended by itself; stopping\n");
                server.exitStatus = 1;
                stopServer(SIGTERM);
            }
            continue;
        }
        auto found = server.gameOfProcess.find(child);
        if (found != server.gameOfProcess.end()) {
            gameReaped(found->second, status, used);
        }
    }
}

void readSignals(int signals) {
    signalfd_siginfo arrived{};
    while (read(signals, &arrived, sizeof arrived) == sizeof arrived) {
        int number = static_cast<int>(arrived.ssi_signo);
        // SIGHUP reloads the server instead of stopping it.
        if (number == SIGHUP) {
            reloadServer();
        } else if (number != SIGCHLD) {
            std::fprintf(stderr, "kestiv-seat: stopping on %s\n", strsignal(number));
            stopServer(number);
        }
    }
    // reap runs after every batch, because pending SIGCHLDs merge into one signal.
    reap();
}

void tick(int timer, long& ticks) {
    std::uint64_t expirations = 0;
    // However many expirations the count shows, they make one tick; a failed read skips the tick.
    if (read(timer, &expirations, sizeof expirations) != sizeof expirations) {
        return;
    }
    expireScrapes(server.live);
    forgetFullBuckets(server.rate, std::chrono::duration_cast<std::chrono::microseconds>(
                                       Clock::now().time_since_epoch()));
    if (server.spareDescriptor < 0) {
        server.spareDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (Clock::now() >= server.templateAgain) {
        startTemplateIfAsked();
    }
    // With placeTicks at 1, this holds on every tick.
    if (++ticks % placeTicks == 0) {
        tellNewPlaces();
    }
}

void hearConnection(std::uint64_t tag, std::uint32_t events) {
    ConnectionId id = connectionOfTag(tag);
    auto found = server.connections.find(id);
    // Events for a connection that has already been removed are dropped.
    if (found == server.connections.end()) {
        return;
    }
    // The game's pseudo-terminal and input go to the relay at any stage; only the player's socket
    // depends on the stage.
    switch (kindOfTag(tag)) {
    case Watched::pseudoTerminal: relayGameOutput(id); return;
    case Watched::input: relayGameInput(id); return;
    default: break;
    }
    switch (found->second.stage) {
    case Stage::playing: relayPlayer(id, events); break;
    case Stage::ending: continueClosing(id, false); break;
    default: hearWaitingPlayer(id, events); break;
    }
}

// The milliseconds to the next deadline, -1 for none.
int untilNextDeadline() {
    if (server.deadlines.empty()) {
        return -1;
    }
    // Rounding up keeps a deadline 0.2 ms away from giving a 0 timeout and a busy loop. The clamp
    // makes a passed deadline return at once and wakes the loop at least once a minute.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(server.deadlines.begin()->first - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

void keepDeadlines() {
    auto now = Clock::now();
    while (!server.deadlines.empty() && server.deadlines.begin()->first <= now) {
        ConnectionId id = server.deadlines.begin()->second;
        // Erased before the call, so deadlineReached may set new deadlines; ids of connections
        // that are gone are skipped.
        server.deadlines.erase(server.deadlines.begin());
        if (server.connections.count(id) != 0) {
            deadlineReached(id);
        }
    }
}

void dispatch(std::uint64_t tag, std::uint32_t events, int signals, int timer, long& ticks) {
    if (isScrapeTag(tag)) {
        handleScrapes(server.live, tag, events, renderLiveView);
    } else if (kindOfTag(tag) != Watched::own) {
        hearConnection(tag, events);
    } else if (tag == ownTag(signalsTag)) {
        readSignals(signals);
    } else if (tag == ownTag(timerTag)) {
        tick(timer, ticks);
    } else if (tag == ownTag(bridgeListenerTag)) {
        acceptAll(server.bridgeListener, true);
    } else {
        // The index is unsigned: a tag number below 16 wraps to a huge index and fails the check.
        size_t index = connectionOfTag(tag) - firstListenerTag;
        if (index < server.listeners.size()) {
            acceptAll(server.listeners[index], false);
        }
    }
}

}  // namespace

sigset_t stoppingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        sigaction(signalNumber, nullptr, &current);
        // Signals that were ignored when the server started, as under nohup, stay ignored and are
        // not watched.
        if (current.sa_handler != SIG_IGN) {
            sigaddset(&signals, signalNumber);
        }
    }
    return signals;
}

void blockServerSignals(const sigset_t& signals) {
    sigset_t blocked = signals;
    sigaddset(&blocked, SIGCHLD);
    // Blocked so that they wait in the signalfd instead of acting; SIGCHLD is added because
    // reaping is driven by it.
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

void stopListening() {
    for (int listener : server.listeners) {
        if (listener >= 0) {
            close(listener);  // leaves epoll's set with it
        }
    }
    server.listeners.clear();
    if (server.bridgeListener >= 0) {
        close(server.bridgeListener);
        server.bridgeListener = -1;
    }
}

int runServer(const ServerStart& start, const sigset_t& stopping) {
    std::signal(SIGPIPE, SIG_IGN);
    // Games forked by the template become the server's children.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    takeSettings(start.settings);
    server.terminal = start.terminal;
    startTemplateIfAsked();
    server.listeners = start.listeners;
    server.bridgeListener = start.bridgeListener;
    server.bridge = start.bridge;
    server.events = epoll_create1(EPOLL_CLOEXEC);
    server.spareDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    sigset_t watched = stopping;
    sigaddset(&watched, SIGCHLD);
    int signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    itimerspec second{{1, 0}, {1, 0}};
    // The first expiry comes after one second, then one every second.
    timerfd_settime(timer, 0, &second, nullptr);
    watchOwn(signals, signalsTag);
    watchOwn(timer, timerTag);
    for (size_t index = 0; index < server.listeners.size(); ++index) {
        watchOwn(server.listeners[index], firstListenerTag + index);
    }
    if (server.bridgeListener >= 0) {
        watchOwn(server.bridgeListener, bridgeListenerTag);
    }
    watchScrapes(server.live, server.events, start.scrapes);
    long ticks = 0;
    bool bridgeStopped = false;
    // Keeps running after a stop while connections remain or the bridge still lives; the bridge is
    // sent SIGTERM once, when the last connection is gone.
    while (!closing() || !server.connections.empty() || server.bridge > 0) {
        if (closing() && server.connections.empty() && server.bridge > 0 && !bridgeStopped) {
            kill(server.bridge, SIGTERM);  // it has carried every player's last words
            bridgeStopped = true;
        }
        epoll_event ready[256];
        // At most 256 events are taken per wait; the rest stay pending for the next one.
        int count = epoll_wait(server.events, ready, 256, untilNextDeadline());
        for (int index = 0; index < count; ++index) {
            dispatch(ready[index].data.u64, ready[index].events, signals, timer, ticks);
        }
        keepDeadlines();
    }
    if (server.terminalUnrunnable) {
        std::fprintf(stderr, "kestiv-seat: stopped: the terminal cannot be run\n");
        return 1;
    }
    // An explicit status wins; otherwise the result is 128 plus the signal number, so SIGTERM (15)
    // gives 143.
    return server.exitStatus != 0 ? server.exitStatus : 128 + server.stoppedBy;
}
