#include "relay.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

#include "player_connection.h"
#include "seating.h"

namespace {

// How long the game's last words may take to come once it has ended.
constexpr auto lastWordsLimit = std::chrono::seconds(5);

Connection& connectionOf(ConnectionId id) { return server.connections[id]; }

// The next moment a limit may end the game.
void setGameDeadline(ConnectionId id) {
    Connection& connection = connectionOf(id);
    if (connection.reaped) {
        setDeadline(id, connection.reapedAt + lastWordsLimit);
        return;
    }
    if (connection.ending != GameEnding::unknown) {
        return;  // killed: its reaping comes
    }
    auto gameEnd = connection.seated + std::chrono::seconds(connection.limits.gameSeconds);
    auto idleEnd = connection.lastSent + std::chrono::seconds(connection.limits.idleSeconds);
    setDeadline(id, std::min(gameEnd, idleEnd));
}

// The game is over once it has ended and the player has everything it wrote.
void finishIfOver(ConnectionId id) {
    Connection& connection = connectionOf(id);
    if (connection.reaped && connection.drained) {
        gameOver(id);
    }
}

// What the terminal has not read yet still reaches it, then its read finds the end.
void closeGameInput(Connection& connection) {
    if (connection.inputWatched) {
        unwatch(connection.game.input);
        connection.inputWatched = false;
    }
    endGameInput(connection.game);
}

void passInput(Connection& connection) {
    std::string& pending = connection.stream.toGame;
    while (!pending.empty() && connection.game.input >= 0) {
        ssize_t put = write(connection.game.input, pending.data(), pending.size());
        if (put > 0) {
            pending.erase(0, static_cast<size_t>(put));
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            return;
        } else {
            // The terminal reads no more: what the player sends is dropped.
            pending.clear();
            closeGameInput(connection);
        }
    }
    if (connection.game.input < 0) {
        pending.clear();
    }
    if (connection.stream.inputEnded && pending.empty()) {
        closeGameInput(connection);
    }
}

}  // namespace

void startRelay(ConnectionId id) {
    Connection& connection = connectionOf(id);
    connection.seated = Clock::now();
    connection.lastSent = connection.seated;
    passInput(connection);
    flushToPlayer(connection);
    watchConnection(connection, id);
    setGameDeadline(id);
}

void relayGameOutput(ConnectionId id) {
    Connection& connection = connectionOf(id);
    char bytes[1 << 14];
    ssize_t got = read(connection.game.pseudoTerminal, bytes, sizeof bytes);
    if (got > 0) {
        fromGame(connection.stream, std::string_view(bytes, static_cast<size_t>(got)));
        if (!flushToPlayer(connection)) {
            endGame(id, GameEnding::playerGone);
        }
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // EIO: the game's side has closed, and everything it wrote is read.
        unwatch(connection.game.pseudoTerminal);
        connection.ptyWatched = false;
        close(connection.game.pseudoTerminal);
        connection.game.pseudoTerminal = -1;
        connection.drained = true;
        finishIfOver(id);
        return;
    }
    watchConnection(connection, id);
}

void relayGameInput(ConnectionId id) {
    Connection& connection = connectionOf(id);
    passInput(connection);
    watchConnection(connection, id);
}

void relayPlayer(ConnectionId id, std::uint32_t events) {
    Connection& connection = connectionOf(id);
    if ((events & EPOLLOUT) && !flushToPlayer(connection)) {
        endGame(id, GameEnding::playerGone);
    }
    // A connection that failed, or closed both ways after its input ended,
    // has nobody left to play.
    if ((events & EPOLLERR) || ((events & EPOLLHUP) && connection.stream.inputEnded)) {
        connection.playerGone = true;
        endGame(id, GameEnding::playerGone);
    }
    if ((events & (EPOLLIN | EPOLLHUP)) && connection.ending == GameEnding::unknown &&
        !connection.stream.inputEnded) {
        char bytes[1 << 14];
        bool stopped = false;
        long got = readFromPlayer(connection, bytes, sizeof bytes, stopped);
        if (stopped) {
            endGame(id, GameEnding::shutdown);
        } else if (got > 0) {
            fromPlayer(connection.stream, std::string_view(bytes, static_cast<size_t>(got)));
        } else if (got == 0) {
            playerInputEnds(connection.stream);
        } else if (got == -2) {
            connection.playerGone = true;
            endGame(id, GameEnding::playerGone);
        }
        flushToPlayer(connection);  // a telnet client's answers
        passInput(connection);
    }
    if (server.connections.count(id) != 0) {
        watchConnection(connectionOf(id), id);
    }
}

void gameReaped(ConnectionId id, int status, const rusage& used) {
    Connection& connection = connectionOf(id);
    connection.reaped = true;
    connection.reapedAt = Clock::now();
    if (connection.ending == GameEnding::unknown) {
        connection.ending = terminalEnding(status, used, connection.limits.cpuSeconds);
    }
    setGameDeadline(id);
    finishIfOver(id);
}

void keepGameLimits(ConnectionId id) {
    Connection& connection = connectionOf(id);
    if (connection.reaped) {
        gameOver(id);  // its last words took too long
        return;
    }
    auto now = Clock::now();
    if (now >= connection.seated + std::chrono::seconds(connection.limits.gameSeconds)) {
        endGame(id, GameEnding::timeUp);
    } else if (now >= connection.lastSent + std::chrono::seconds(connection.limits.idleSeconds)) {
        endGame(id, GameEnding::idle);
    } else {
        setGameDeadline(id);
    }
}

void endGame(ConnectionId id, GameEnding why) {
    Connection& connection = connectionOf(id);
    if (connection.ending == GameEnding::unknown && !connection.reaped) {
        connection.ending = why;
        kill(connection.game.process, SIGKILL);
    }
}
