#include "player_connection.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

#include "bridge_records.h"
#include "sentences.h"

namespace {

// Output read from the game and not yet sent beyond which the game is read
// no more, so that a player who reads nothing holds it still.
constexpr size_t heldOutput = 1 << 16;
// Words waiting for a player beyond which a new place in line is not told.
constexpr size_t heldWords = 1 << 12;
// How long a connection's last words may take to reach a slow player.
constexpr auto lastWordsLimit = std::chrono::seconds(5);
// What a closing connection may still send that is read and dropped.
constexpr long drainedAtMost = 16L << 20;

void setWatched(int descriptor, std::uint64_t tag, std::uint32_t events, bool wanted, bool& watched) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    if (wanted != watched) {
        epoll_ctl(server.events, wanted ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, descriptor, &event);
        watched = wanted;
    }
}

constexpr std::uint32_t in = EPOLLIN;
constexpr std::uint32_t out = EPOLLOUT;
constexpr std::uint32_t peerClosed = EPOLLRDHUP;
// socketEvents once the socket is out of epoll's set.
constexpr std::uint32_t socketUnwatched = ~0U;

std::uint32_t socketEventsFor(const Connection& connection) {
    const PlayerStream& stream = connection.stream;
    std::uint32_t events = stream.toPlayer.empty() ? 0 : out;
    // A player who reads nothing is read no more: what they send makes
    // answers (a telnet client's) and output that would pile up.
    bool unread = stream.toPlayer.size() >= heldOutput;
    switch (connection.stage) {
    case Stage::proxyHeader: return events | in;
    case Stage::proving: return events | (unread ? 0 : in);
    case Stage::waiting: return events | (connection.inputEnded ? 0 : peerClosed);
    case Stage::playing:
        // Input the game has not taken yet holds the player's.
        return events | (unread || stream.inputEnded || !stream.toGame.empty() ||
                                 connection.ending != GameEnding::unknown
                             ? 0
                             : in);
    case Stage::ending: return events | (connection.halfClosed ? in : 0);
    }
    return events;
}

}  // namespace

std::uint64_t tagOf(ConnectionId id, Watched kind) {
    return id << 2 | static_cast<std::uint64_t>(kind);
}
ConnectionId connectionOfTag(std::uint64_t tag) { return tag >> 2; }
Watched kindOfTag(std::uint64_t tag) { return static_cast<Watched>(tag & 3); }

void watchConnection(Connection& connection, ConnectionId id) {
    if (connection.playerGone) {
        // A failed socket reports its failure whatever is asked.
        if (connection.socketEvents != socketUnwatched) {
            unwatch(connection.socket);
            connection.socketEvents = socketUnwatched;
        }
    } else if (std::uint32_t events = socketEventsFor(connection); events != connection.socketEvents) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = tagOf(id, Watched::socket);
        epoll_ctl(server.events, EPOLL_CTL_MOD, connection.socket, &event);
        connection.socketEvents = events;
    }
    RunningGame& game = connection.game;
    if (game.pseudoTerminal >= 0) {
        // Out of the set while held, not merely unwatched: a closed
        // pseudo-terminal reports its hang-up whatever is asked.
        setWatched(game.pseudoTerminal, tagOf(id, Watched::pseudoTerminal), EPOLLIN,
                   connection.stream.toPlayer.size() < heldOutput, connection.ptyWatched);
    }
    if (game.input >= 0) {
        setWatched(game.input, tagOf(id, Watched::input), EPOLLOUT,
                   !connection.stream.toGame.empty(), connection.inputWatched);
    }
}

void unwatch(int descriptor) { epoll_ctl(server.events, EPOLL_CTL_DEL, descriptor, nullptr); }

bool flushToPlayer(Connection& connection) {
    std::string& pending = connection.stream.toPlayer;
    if (connection.playerGone) {
        pending.clear();
    }
    while (!pending.empty() && !connection.playerGone) {
        size_t chunk =
            connection.bridged ? std::min(pending.size(), bridgeRecordBytes) : pending.size();
        ssize_t put = send(connection.socket, pending.data(), chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            pending.erase(0, static_cast<size_t>(put));
            connection.lastSent = Clock::now();
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            return true;
        } else {
            connection.playerGone = true;
            pending.clear();
        }
    }
    return !connection.playerGone;
}

void say(ConnectionId id, const std::string& text) {
    Connection& connection = server.connections[id];
    connection.stream.toPlayer += text;
    flushToPlayer(connection);
    watchConnection(connection, id);
}

void sayIfRoom(ConnectionId id, const std::string& text) {
    if (server.connections[id].stream.toPlayer.size() < heldWords) {
        say(id, text);
    }
}

void setDeadline(ConnectionId id, Clock::time_point when) {
    Connection& connection = server.connections[id];
    server.deadlines.erase({connection.deadline, id});
    connection.deadline = when;
    server.deadlines.insert({when, id});
}

long readFromPlayer(Connection& connection, char* bytes, size_t size, bool& stopped) {
    ssize_t got = recv(connection.socket, bytes, size, MSG_DONTWAIT);
    if (got < 0) {
        return errno == EAGAIN || errno == EINTR ? -1 : -2;
    }
    if (!connection.bridged || got == 0) {
        return got;
    }
    return takeBridgeRecord(bytes, static_cast<size_t>(got), stopped);
}

void beginClosing(ConnectionId id, std::chrono::milliseconds drainFor) {
    Connection& connection = server.connections[id];
    connection.stage = Stage::ending;
    connection.drainFor = drainFor;
    setDeadline(id, Clock::now() + lastWordsLimit);
    continueClosing(id, false);
}

void continueClosing(ConnectionId id, bool deadlinePassed) {
    Connection& connection = server.connections[id];
    if (!connection.halfClosed) {
        if (!flushToPlayer(connection) || deadlinePassed) {
            closeConnection(id);
            return;
        }
        if (!connection.stream.toPlayer.empty()) {
            watchConnection(connection, id);
            return;
        }
        // A page closes its WebSocket when it reads the end mark; a TCP
        // player reads the end of the connection.
        bool ended = connection.bridged ? send(connection.socket, bridgeEndMark.data(),
                                               bridgeEndMark.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0
                                        : shutdown(connection.socket, SHUT_WR) == 0;
        if (!ended) {
            closeConnection(id);
            return;
        }
        connection.halfClosed = true;
        setDeadline(id, Clock::now() + connection.drainFor);
        watchConnection(connection, id);
        return;
    }
    if (deadlinePassed) {
        closeConnection(id);
        return;
    }
    char discarded[1 << 14];
    bool stopped = false;
    for (;;) {
        long got = readFromPlayer(connection, discarded, sizeof discarded, stopped);
        if (got == -1) {
            return;
        }
        connection.discarded += std::max(got, 0L);
        if (got == 0 || got == -2 || connection.discarded >= drainedAtMost) {
            closeConnection(id);
            return;
        }
    }
}

void closeConnection(ConnectionId id) {
    auto found = server.connections.find(id);
    if (found == server.connections.end()) {
        return;
    }
    Connection& connection = found->second;
    server.deadlines.erase({connection.deadline, id});
    if (connection.game.process > 0 && !connection.reaped) {
        kill(connection.game.process, SIGKILL);
    }
    for (int descriptor : {connection.socket, connection.game.pseudoTerminal, connection.game.input}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    endPlayerStream(connection.stream);
    server.connections.erase(found);
}
