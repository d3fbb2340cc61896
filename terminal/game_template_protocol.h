// How the game server and a terminal it starts as the template of its games
// speak, over a unix SOCK_SEQPACKET socket that the terminal finds as a
// descriptor of its own. Both sides build from this one definition.
#pragma once

#include <sys/socket.h>

#include <cstdint>

// The descriptor the template's socket has in the terminal.
constexpr int kTemplateDescriptor = 3;

// The server's first message, waiting before the terminal starts: a terminal
// whose descriptor holds anything else is no template and plays as ever.
constexpr char kTemplateGreeting[] = "kestiv games template 1";

// The template's answer once the tree is built.
constexpr char kTemplateReady[] = "ready";

// One game: with it come two descriptors, the game's pseudo-terminal (its
// controlling terminal and standard output) and the pipe it reads as
// standard input. Its standard error stays the template's: the server's log.
struct TemplateGameRequest {
    std::int64_t memoryBytes;  // the address-space cap
    std::int64_t cpuSeconds;   // the CPU-time cap: SIGXCPU then, SIGKILL a second later
    std::int32_t server;       // the server's process, whose child the game becomes
    std::int32_t unused;
};

// Room for a request's two descriptors.
constexpr std::size_t kRequestControlBytes = CMSG_SPACE(2 * sizeof(int));

// A message of one request, `part` over it, with room for its descriptors in
// `control` (kRequestControlBytes, aligned for cmsghdr): for sendmsg as for
// recvmsg.
inline msghdr requestMessage(iovec& part, char* control) {
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = kRequestControlBytes;
    return message;
}

// The answer to a request: the game's process, a child of the server, or 0
// with the error that kept it from starting.
struct TemplateGameReply {
    std::int32_t process;
    std::int32_t error;
};
