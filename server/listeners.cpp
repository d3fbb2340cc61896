/*
 * Turns the listen settings into listening sockets. parseListen and listenOnTcp both build the
 * socket address through fillAddress, so listenOnTcp expects a Listen that parseListen accepted:
 * it does not check fillAddress's answer. describeListen words the address for problems and the
 * log, and socketsFromSystemd takes sockets that systemd already opened in place of any TCP
 * address of the server's own.
 */
#include "listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "settings.h"

namespace {

// The listen queue: a burst of players fits while the loop accepts them.
constexpr int listenBacklog = 4096;
// systemd's first passed descriptor.
constexpr int firstPassedDescriptor = 3;

// An empty address or one that starts with a bracket is IPv6, with the empty one meaning every
// address; any other address must parse as IPv4.
bool fillAddress(const Listen& listen, sockaddr_storage& address, socklen_t& size) {
    if (listen.address.empty() || listen.address.front() == '[') {
        sockaddr_in6 ipv6{};
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(static_cast<std::uint16_t>(listen.port));
        ipv6.sin6_addr = in6addr_any;
        if (!listen.address.empty()) {
            // For "[::1]" this gives "::1". A text with no closing bracket is refused by the check
            // below.
            std::string inside = listen.address.substr(1, listen.address.size() - 2);
            if (listen.address.back() != ']' ||
                inet_pton(AF_INET6, inside.c_str(), &ipv6.sin6_addr) != 1) {
                return false;
            }
        }
        std::memcpy(&address, &ipv6, sizeof ipv6);
        size = sizeof ipv6;
        return true;
    }
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(static_cast<std::uint16_t>(listen.port));
    if (inet_pton(AF_INET, listen.address.c_str(), &ipv4.sin_addr) != 1) {
        return false;
    }
    std::memcpy(&address, &ipv4, sizeof ipv4);
    size = sizeof ipv4;
    return true;
}

}  // namespace

bool parseListen(const std::string& text, Listen& listen) {
    // The last colon splits the port from the address, so the colons inside brackets stay with the
    // address: "[::1]:4000" gives port 4000 and address "[::1]". With no colon at all, the whole
    // text is the port.
    size_t colon = text.rfind(':');
    if (!parseSettingNumber(text.substr(colon == std::string::npos ? 0 : colon + 1), 1, 65535,
                            listen.port)) {
        return false;
    }
    listen.address = colon == std::string::npos ? "" : text.substr(0, colon);
    sockaddr_storage address{};
    socklen_t size = 0;
    // Only checks that the address parses; the filled address is dropped.
    return fillAddress(listen, address, size);
}

std::string describeListen(const Listen& listen) {
    return (listen.address.empty() ? std::string("every address, IPv4 and IPv6,") : listen.address) +
           " port " + std::to_string(listen.port);
}

int listenOnTcp(const Listen& listen, std::string& problem) {
    sockaddr_storage address{};
    socklen_t size = 0;
    fillAddress(listen, address, size);
    int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    int off = 0;
    if (listener >= 0) {
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (address.ss_family == AF_INET6) {
            // For a bare port, V6ONLY is off, so the one socket also takes IPv4 connections. For a
            // given IPv6 address, it is on.
            int* only = listen.address.empty() ? &off : &on;
            setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, only, sizeof *only);
        }
    }
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, listenBacklog) != 0) {
        problem = "cannot listen on " + describeListen(listen) + ": " + std::strerror(errno);
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    return listener;
}

std::vector<int> socketsFromSystemd() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    std::vector<int> passed;
    // A LISTEN_PID other than this process's means the variables were meant for another process,
    // and no socket is taken. For example, LISTEN_FDS=2 takes descriptors 3 and 4.
    if (pid != nullptr && count != nullptr && std::atol(pid) == getpid()) {
        for (long index = 0; index < std::atol(count); ++index) {
            int descriptor = firstPassedDescriptor + static_cast<int>(index);
            fcntl(descriptor, F_SETFD, FD_CLOEXEC);
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
            passed.push_back(descriptor);
        }
    }
    for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) {
        unsetenv(name);
    }
    return passed;
}
