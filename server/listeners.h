#pragma once
// Where the server listens for players: a TCP address of its own, or the
// sockets systemd passes it.
#include <string>
#include <vector>

struct Listen {
    std::string address;  // empty for every address; IPv6 in brackets
    long port = 0;
};

// Reads PORT, IPV4-ADDRESS:PORT or [IPV6-ADDRESS]:PORT. Returns false for
// anything else.
bool parseListen(const std::string& text, Listen& listen);

// "every address, IPv4 and IPv6, port 4000", "127.0.0.1 port 4000".
std::string describeListen(const Listen& listen);

// A non-blocking listening TCP socket on `listen`: a bare port takes IPv4
// and IPv6 at once. Returns -1 with `problem` saying why not.
int listenOnTcp(const Listen& listen, std::string& problem);

// The listening sockets systemd passed this process (LISTEN_PID, LISTEN_FDS),
// made non-blocking; none when it passed none. The variables are taken out
// of the environment, which games must not see.
std::vector<int> socketsFromSystemd();
