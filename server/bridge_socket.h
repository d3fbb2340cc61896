#pragma once
// Where the server listens for the browser bridge's players and how they
// reach it: a unix SOCK_SEQPACKET socket, in the abstract namespace under a
// random name for the server's own websocketd (KESTIV_BRIDGE_SOCKET, given
// to its players), or named "bridge" in a folder of this user's alone
// (KESTIV_SEATS, or systemd's RUNTIME_DIRECTORY) for a bridge run apart.
#include <string>

// The variable that names the server's abstract socket to the bridge's players.
constexpr const char* bridgeSocketVariable = "KESTIV_BRIDGE_SOCKET";

// Checks that `folder` is a real folder, not a link, owned by this user and
// open to nobody else. Returns false with `problem` saying why not.
bool checkSeatsFolder(const std::string& folder, std::string& problem);

// The folder of the socket for a bridge run apart: KESTIV_SEATS, else systemd's
// RUNTIME_DIRECTORY; empty when neither is set.
std::string seatsFolder();

// A listening socket in the abstract namespace under a fresh random name,
// which `name` receives. Returns -1 with `problem` set on failure.
int listenUnderRandomName(std::string& name, std::string& problem);

// A listening socket named "bridge" in the folder, replacing one left there.
int listenInFolder(const std::string& folder, std::string& problem);

// Connects to the server that KESTIV_BRIDGE_SOCKET or the seats folder
// names, and takes KESTIV_BRIDGE_SOCKET out of the environment. Returns -1
// with `problem` set on failure.
int connectToServer(std::string& problem);

// Whether the process at the other end of a unix socket runs as this user.
bool peerIsThisUser(int socket);
