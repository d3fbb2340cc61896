#pragma once
// A page's player, as websocketd runs one for every WebSocket: the page's
// bytes on standard input, the player's address in REMOTE_ADDR. It hands
// both to the server over its bridge socket and carries the bytes each way
// until the server ends the connection.

// Plays through the server that KESTIV_BRIDGE_SOCKET or the seats folder names.
// A stopping signal asks the server to end the game with its message.
// Returns the exit status.
int playThroughBridge();
