#pragma once
// A player's connection in the event loop: what epoll watches of it, the
// words sent to it, its deadline, and its closing. The stages decide; this
// only moves bytes.
#include <chrono>
#include <string>

#include "server_state.h"

// epoll's tags: a connection's descriptors carry its number and their kind;
// the server's own carry ownTag.
enum class Watched : std::uint64_t { socket, pseudoTerminal, input, own };
std::uint64_t tagOf(ConnectionId id, Watched kind);
ConnectionId connectionOfTag(std::uint64_t tag);
Watched kindOfTag(std::uint64_t tag);

// Makes epoll watch what the connection's stage needs: its socket for input
// (none in line: only its end), for room to send while words wait, the
// game's output while the player reads it, the game's input while bytes wait.
void watchConnection(Connection& connection, ConnectionId id);

// Sends what waits for the player, as far as the connection takes it now.
// Returns false when the connection failed: the player is gone.
bool flushToPlayer(Connection& connection);

// Takes a descriptor out of epoll's set.
void unwatch(int descriptor);

// Words for the player, sent after what waits. The droppable ones (a new
// place in line) are dropped when the player has not read what waits.
void say(ConnectionId id, const std::string& text);
void sayIfRoom(ConnectionId id, const std::string& text);

// Moves the connection's deadline.
void setDeadline(ConnectionId id, Clock::time_point when);

// Reads what the player sent into `bytes`: the count, 0 at the end of their
// input, -1 when nothing is there now, -2 when the connection failed. A
// bridge's stop record sets `stopped`.
long readFromPlayer(Connection& connection, char* bytes, size_t size, bool& stopped);

// The connection's last stage: its words are sent (within a few seconds),
// then it is half closed and drained for `drainFor`, then closed.
void beginClosing(ConnectionId id, std::chrono::milliseconds drainFor);

// Takes up the closing connection's events or deadline; closes it when done.
void continueClosing(ConnectionId id, bool deadlinePassed);

// Closes and forgets the connection at once.
void closeConnection(ConnectionId id);
