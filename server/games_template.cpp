#include "games_template.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/game_template_protocol.h"

namespace {

// How long the template may take to build its tree (the default maze takes
// a few tens of milliseconds), and a game to be forked.
constexpr int readyMilliseconds = 30000;
constexpr int forkMilliseconds = 5000;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Its standard output is a terminal, as every game's is: the terminal decides
// once, as it starts, whether it writes a terminal's sequences.
[[noreturn]] void runTemplate(pid_t server, const TerminalCopy& copy, int socket, int follower) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != server) {
        _exit(1);
    }
    // Out of the server's process group: a Ctrl-C meant for the server is not its.
    setpgid(0, 0);
    // The program's descriptor goes above the socket's, which is to be 3.
    int program = fcntl(copy.descriptor, F_DUPFD_CLOEXEC, kTemplateDescriptor + 1);
    int nothing = open("/dev/null", O_RDONLY);
    if (program < 0 || nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 ||
        dup2(follower, STDOUT_FILENO) < 0 || dup2(socket, kTemplateDescriptor) < 0) {
        _exit(127);
    }
    auto first = static_cast<unsigned>(kTemplateDescriptor) + 1;
    if (static_cast<unsigned>(program) > first) {
        syscall(SYS_close_range, first, static_cast<unsigned>(program) - 1, 0U);
    }
    syscall(SYS_close_range, static_cast<unsigned>(program) + 1, ~0U, 0U);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    TerminalCopy moved = copy;
    moved.descriptor = program;
    runTerminal(copy.path, moved);
    _exit(127);
}

bool awaitBytes(int socket, int milliseconds) {
    pollfd watched{socket, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready == 1;
}

bool awaitReady(int socket) {
    char answer[sizeof kTemplateReady] = {};
    return awaitBytes(socket, readyMilliseconds) &&
           recv(socket, answer, sizeof answer, 0) == static_cast<ssize_t>(sizeof kTemplateReady - 1) &&
           std::memcmp(answer, kTemplateReady, sizeof kTemplateReady - 1) == 0;
}

// The process's peak address space from /proc (0 when it cannot be read).
long long addressSpacePeak(pid_t process) {
    std::string path = "/proc/" + std::to_string(process) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "re");
    long long kib = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr &&
           std::sscanf(line, "VmPeak: %lld kB", &kib) != 1) {
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kib * 1024;
}

}  // namespace

bool startGamesTemplate(const TerminalCopy& copy, GamesTemplate& games, std::string& problem) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        problem = systemError("no socket for the games' template");
        return false;
    }
    int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name = controller >= 0 && grantpt(controller) == 0 && unlockpt(controller) == 0
                           ? ptsname(controller)
                           : nullptr;
    int follower = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    send(sockets[0], kTemplateGreeting, sizeof kTemplateGreeting - 1, MSG_NOSIGNAL);
    pid_t server = getpid();
    pid_t process = follower >= 0 ? fork() : -1;
    if (process == 0) {
        runTemplate(server, copy, sockets[1], follower);
    }
    int error = errno;
    // Its end of the socket is the template's alone: a terminal that ends
    // without speaking as a template (any other program) is seen at once,
    // not after the whole wait, during which no player is served.
    close(sockets[1]);
    games.process = process;
    games.socket = sockets[0];
    bool ready = process > 0 && awaitReady(games.socket);
    games.peakBytes = ready ? addressSpacePeak(process) : 0;
    // Its terminal stays open until it has started: a closed one is no terminal.
    for (int descriptor : {follower, controller}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    if (process < 0) {
        errno = error;
        problem = systemError("cannot start the games' template");
    } else if (!ready) {
        problem = "the games' template did not build its tree";
    }
    if (!ready) {
        endGamesTemplate(games);
    }
    return ready;
}

bool templateFits(const GamesTemplate& games, const GameLimits& limits) {
    return (static_cast<long long>(limits.memoryMiB) << 20) >= games.peakBytes;
}

pid_t forkGame(const GamesTemplate& games, int follower, int input, const GameLimits& limits,
               pid_t server, std::string& problem) {
    TemplateGameRequest request{static_cast<std::int64_t>(limits.memoryMiB) << 20,
                                limits.cpuSeconds, static_cast<std::int32_t>(server), 0};
    iovec part{&request, sizeof request};
    alignas(cmsghdr) char control[kRequestControlBytes] = {};
    msghdr message = requestMessage(part, control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(2 * sizeof(int));
    int descriptors[2] = {follower, input};
    std::memcpy(CMSG_DATA(header), descriptors, sizeof descriptors);
    TemplateGameReply reply{};
    if (sendmsg(games.socket, &message, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        problem = systemError("the games' template takes no request");
        return -2;
    }
    if (!awaitBytes(games.socket, forkMilliseconds) ||
        recv(games.socket, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply)) {
        problem = "the games' template gave no game";
        return -2;
    }
    if (reply.process <= 0) {
        errno = reply.error;
        problem = systemError("the games' template could not fork a game");
        return -1;
    }
    return reply.process;
}

void endGamesTemplate(GamesTemplate& games) {
    if (games.socket >= 0) {
        close(games.socket);
        games.socket = -1;
    }
    if (games.process > 0) {
        kill(games.process, SIGKILL);
    }
    games.process = -1;
}
