// The template of a Linux game server's games: it builds the tree, then forks
// a game for each request. Every game is made a child of the server (its
// subreaper) through a fork that ends at once, so that the server reaps it,
// limits it and sees how it ended as it would a terminal it started itself,
// and the game outlives a template replaced by a reload.
#include <linux/close_range.h>
#include <malloc.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fs/unpack.h"
#include "game_template.h"
#include "game_template_protocol.h"

namespace {

bool isTemplateSocket() {
    int type = 0;
    int domain = 0;
    socklen_t size = sizeof type;
    if (getsockopt(kTemplateDescriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET)
        return false;
    size = sizeof domain;
    if (getsockopt(kTemplateDescriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
        return false;
    char greeting[sizeof kTemplateGreeting] = {};
    const ssize_t got = recv(kTemplateDescriptor, greeting, sizeof greeting, MSG_PEEK | MSG_DONTWAIT);
    if (got != static_cast<ssize_t>(sizeof kTemplateGreeting - 1) ||
        std::memcmp(greeting, kTemplateGreeting, sizeof kTemplateGreeting - 1) != 0)
        return false;
    return recv(kTemplateDescriptor, greeting, sizeof greeting, 0) == got;
}

// The tree's pages stay the template's, shared by every game: what the heap
// holds free is given back, and the heap's top starts on a page of its own,
// so that a game's allocations land in pages of its own, not the tree's.
void keepTreePagesShared() {
    malloc_trim(0);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    void* const probe = std::malloc(1);
    const auto next = reinterpret_cast<std::uintptr_t>(probe);
    const std::uintptr_t toPageEnd = (page - next % page) % page;
    if (toPageEnd > 64) {
        // Never freed: the rest of the tree's last page is nobody's.
        void* const padding = std::malloc(toPageEnd - 32);
        static_cast<void>(padding);
    }
    std::free(probe);
}

// Receives one request and its two descriptors; false at the server's end.
bool receiveRequest(TemplateGameRequest& request, int& pseudoTerminal, int& input) {
    iovec part{&request, sizeof request};
    alignas(cmsghdr) char control[kRequestControlBytes] = {};
    msghdr message = requestMessage(part, control);
    ssize_t got = 0;
    do {
        got = recvmsg(kTemplateDescriptor, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    pseudoTerminal = input = -1;
    if (header && header->cmsg_type == SCM_RIGHTS && header->cmsg_len == CMSG_LEN(2 * sizeof(int))) {
        int descriptors[2];
        std::memcpy(descriptors, CMSG_DATA(header), sizeof descriptors);
        pseudoTerminal = descriptors[0];
        input = descriptors[1];
    }
    return true;
}

void reply(pid_t process, int error) {
    const TemplateGameReply answer{static_cast<std::int32_t>(process), error};
    static_cast<void>(send(kTemplateDescriptor, &answer, sizeof answer, MSG_NOSIGNAL));
}

// The game's caps, set in the fork between so that one the process may not
// set turns the player away, as it does a game started afresh.
bool applyCaps(const TemplateGameRequest& request) {
    const rlim_t memory = static_cast<rlim_t>(request.memoryBytes);
    const rlim_t cpu = static_cast<rlim_t>(request.cpuSeconds);
    const rlimit memoryCap{memory, memory};
    const rlimit cpuCap{cpu, cpu + 1};
    const rlimit noCore{0, 0};
    return setrlimit(RLIMIT_AS, &memoryCap) == 0 && setrlimit(RLIMIT_CPU, &cpuCap) == 0 &&
           setrlimit(RLIMIT_CORE, &noCore) == 0;
}

// In the game: a child of the server once the fork between has ended, with
// the pseudo-terminal as its controlling terminal and output.
void becomeGame(pid_t between, pid_t server, int pseudoTerminal, int input) {
    while (getppid() == between) sched_yield();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != server) _exit(1);
    if (setsid() < 0 || ioctl(pseudoTerminal, TIOCSCTTY, 0) != 0 || dup2(input, STDIN_FILENO) < 0 ||
        dup2(pseudoTerminal, STDOUT_FILENO) < 0)
        _exit(127);
    syscall(SYS_close_range, 3U, ~0U, 0U);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Forks the game for one request; returns only in the game.
bool forkGame(const TemplateGameRequest& request, int pseudoTerminal, int input) {
    const pid_t between = fork();
    if (between == 0) {
        if (!applyCaps(request)) {
            reply(0, errno);
            _exit(0);
        }
        const pid_t self = getpid();
        const pid_t game = fork();
        if (game == 0) {
            becomeGame(self, request.server, pseudoTerminal, input);
            return true;
        }
        reply(game < 0 ? 0 : game, game < 0 ? errno : 0);
        _exit(0);
    }
    if (between < 0) reply(0, errno);
    close(pseudoTerminal);
    close(input);
    if (between > 0) waitpid(between, nullptr, 0);
    return false;
}

}  // namespace

void playAsGameOfTemplateIfAsked() {
    if (!isTemplateSocket()) return;
    // The template is the server's: it goes when the server does.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    unpackAhead();
    keepTreePagesShared();
    if (send(kTemplateDescriptor, kTemplateReady, sizeof kTemplateReady - 1, MSG_NOSIGNAL) < 0)
        _exit(0);
    TemplateGameRequest request{};
    int pseudoTerminal = -1;
    int input = -1;
    while (receiveRequest(request, pseudoTerminal, input)) {
        if (pseudoTerminal < 0 || input < 0) {
            reply(0, EBADF);
            continue;
        }
        if (forkGame(request, pseudoTerminal, input)) return;
    }
    _exit(0);
}
