#pragma once
// The browser bridge: websocketd, which runs kestiv-seat for every WebSocket
// a page of one site opens (bridge_player.h).
#include <sys/types.h>
#include <string>

#include "listeners.h"
#include "settings.h"

// Starts websocketd on `listen` for the pages of KESTIV_WEBSOCKET_ORIGIN,
// running `self` with `terminal` for every WebSocket: the page's bytes in
// binary messages, the game's as they come. It dies with this process.
// Returns its process once it listens; -1, with the status to end with, when
// it ends first or never listens.
pid_t startBridge(const Listen& listen, const GameSettings& settings, const std::string& self,
                  const std::string& terminal, int& status);

// The bridge alone, for systemd's units: websocketd on `listen`
// ([ADDRESS:]PORT) whose players reach the server of KESTIV_SEATS or
// RUNTIME_DIRECTORY. Refuses to start, with status 2, on a bad setting. A
// stopping signal ends every page's game with its message first. Returns
// the exit status.
int bridgeAlone(const std::string& self, const std::string& listen, const std::string& terminal);
