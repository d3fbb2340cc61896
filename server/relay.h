#pragma once
// A game in play, relayed in the event loop between the player's connection
// and the game's pseudo-terminal: what the game writes reaches the player
// with each LF as CR LF and nothing else added or lost, what the player
// types reaches the game decoded (player_stream.h), and the game's limits of
// time are kept. Nothing here blocks.
#include <sys/resource.h>

#include "server_state.h"

// The game's descriptors are watched from now on; `early`'s bytes, what the
// player sent before the game, reach it first.
void startRelay(ConnectionId id);

// The game wrote: its output goes to the player.
void relayGameOutput(ConnectionId id);
// The game's input has room: what waits for it goes.
void relayGameInput(ConnectionId id);
// The player sent bytes, or their connection has room or failed.
void relayPlayer(ConnectionId id, std::uint32_t events);
// The game's process ended with `status`, having used `used`.
void gameReaped(ConnectionId id, int status, const rusage& used);
// The game's deadline passed: its time or idle limit, or its last words'.
void keepGameLimits(ConnectionId id);

// Ends the game for `why`, which then stands whatever its status says.
void endGame(ConnectionId id, GameEnding why);
