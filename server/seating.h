#pragma once
// What happens to each player, from their arrival to their game's end: the
// admission decisions (waiting_line.h, address_group.h, connection_rate.h,
// proof_of_work.h, proxy_header.h) applied to the connections of the
// server's state, with the player's words and the log's line for each.
#include <cstdint>

#include "server_state.h"

// A new connection, accepted on a listener or the bridge's socket, with its
// descriptor already in epoll's set: it is admitted, asked for its PROXY
// header or proof of work, seated, put in line or turned away.
void welcome(ConnectionId id);

// The player's connection before or in line: bytes, its end, room to send.
void hearWaitingPlayer(ConnectionId id, std::uint32_t events);

// The connection's deadline passed, whatever its stage.
void deadlineReached(ConnectionId id);

// The game is over and the player has all it wrote: its ending is counted and
// logged, its seat goes to the next in line, and its connection closes.
void gameOver(ConnectionId id);

// Tells the waiting players whose place has changed their new one.
void tellNewPlaces();

// Stops taking players: every player in line is told, every game ends with
// the message. The loop ends when every connection has closed.
void stopServer(int signalNumber);

// The bridge that brought the connection stops: its game ends, or it
// leaves the line, with the message that the server is shutting down.
void stopConnection(ConnectionId id);

// Takes the settings and the terminal again for the games that start from
// now on; anything wrong keeps the old ones, with a log line.
void reloadServer();

// Starts the template of the games from the terminal in force when
// KESTIV_FORK_GAMES asks for one and none runs; one that cannot start is
// logged, and tried again a little later.
void startTemplateIfAsked();

// The settings in force from now on.
void takeSettings(const GameSettings& settings);

// The live view's text: every count, the numbers of now and the settings.
std::string renderLiveView();
