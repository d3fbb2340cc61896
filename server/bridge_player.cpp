/*
 * Runs once for each WebSocket under websocketd. It connects to the server's seqpacket socket and
 * sends the page's address as the first record. A poll loop then wraps standard input into data
 * records for the server and copies the server's bytes to standard output unchanged. Carried holds
 * the one record that found no room, and standard input is not read while it is held, so a slow
 * server slows the page. A stopping signal, taken through a signalfd, becomes a single stop
 * record; the loop ends only when the server closes or standard output fails.
 */
#include "bridge_player.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge_records.h"
#include "bridge_socket.h"
#include "sentences.h"

namespace {

bool writeAll(int descriptor, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t put = write(descriptor, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Logs the reason to stderr and shows the page the cannot-start message with the end mark; the
// exit status is 0 either way.
int cannotReachServer(const std::string& problem) {
    std::fprintf(stderr, "kestiv-seat: %s\n", problem.c_str());
    std::string words = cannotStartMessage + bridgeEndMark;
    writeAll(STDOUT_FILENO, words.data(), words.size());
    return 0;
}

struct Carried {
    int server = -1;
    std::string toServer;  // one record waiting for room
    bool inputEnded = false;
};

// The page's bytes, a record at a time, held while the server takes none.
void carryInput(Carried& carried) {
    // One byte short of a record, leaving room for the kind byte: 16384 minus 1 gives at most
    // 16383 page bytes per data record.
    char bytes[bridgeRecordBytes - 1];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) {
        carried.toServer = bridgeDataRecord(std::string_view(bytes, static_cast<size_t>(got)));
    } else if (got == 0 || errno != EINTR) {
        carried.inputEnded = true;
        shutdown(carried.server, SHUT_WR);
    }
}

void sendHeld(Carried& carried) {
    // Non-blocking: when the socket has no room, the record stays held for the next POLLOUT.
    if (send(carried.server, carried.toServer.data(), carried.toServer.size(),
             MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        carried.toServer.clear();
    }
}

}  // namespace

int playThroughBridge() {
    // Ignored so that writing to a closed standard output fails with EPIPE, which writeAll
    // reports, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopping;
    sigemptyset(&stopping);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stopping, number);
    }
    // Blocked before the signalfd is made, so these signals queue there instead of ending the
    // player.
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    int signals = signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
    std::string problem;
    Carried carried;
    carried.server = connectToServer(problem);
    if (carried.server < 0) {
        return cannotReachServer(problem);
    }
    const char* address = std::getenv("REMOTE_ADDR");
    std::string first = bridgeAddressRecord(address != nullptr ? address : "");
    if (send(carried.server, first.data(), first.size(), MSG_NOSIGNAL) < 0) {
        return cannotReachServer("the server did not take the page's player");
    }
    bool stopSent = false;
    for (;;) {
        bool holding = !carried.toServer.empty();
        // poll skips a descriptor of -1. The signalfd is never read, so it would stay ready;
        // dropping it once the stop is sent keeps the loop from spinning.
        pollfd watched[3] = {
            {carried.inputEnded || holding ? -1 : STDIN_FILENO, POLLIN, 0},
            {carried.server, static_cast<short>(POLLIN | (holding ? POLLOUT : 0)), 0},
            {stopSent ? -1 : signals, POLLIN, 0},
        };
        if (poll(watched, 3, -1) < 0) {
            continue;
        }
        if (watched[2].revents != 0) {
            std::string stop = bridgeStopRecord();
            send(carried.server, stop.data(), stop.size(), MSG_NOSIGNAL);
            stopSent = true;
        }
        if (watched[1].revents & POLLOUT) {
            sendHeld(carried);
        }
        if (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char bytes[bridgeRecordBytes];
            ssize_t got = recv(carried.server, bytes, sizeof bytes, 0);
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                return 0;  // the server has ended the connection
            }
            if (got > 0 && !writeAll(STDOUT_FILENO, bytes, static_cast<size_t>(got))) {
                return 0;
            }
        }
        if (watched[0].revents != 0) {
            carryInput(carried);
        }
    }
}
