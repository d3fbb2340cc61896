#include "bridge.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "bridge_socket.h"
#include "event_loop.h"

namespace {

// How long websocketd may take to listen before the server gives up.
constexpr auto listenerStartLimit = std::chrono::seconds(20);
// How long a stopping bridge waits for its players' last words.
constexpr auto lastWordsLimit = std::chrono::seconds(10);

// Starts a child that dies with this process, in a process group of its
// own, so that a terminal's Ctrl-C reaches the server alone.
pid_t startChild(const std::vector<std::string>& command) {
    pid_t server = getpid();
    pid_t child = fork();
    if (child != 0) {
        return child;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != server) {
        _exit(1);
    }
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> arguments;
    for (const std::string& word : command) {
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::fprintf(stderr, "kestiv-seat: cannot run %s: %s\n", arguments[0], std::strerror(errno));
    _exit(127);
}

// websocketd on `bridge`, for the pages of the site of
// KESTIV_WEBSOCKET_ORIGIN, running `self` as a game's seat for every
// WebSocket: the player's bytes in binary messages, the game's as they come.
// A page's player finds the server by the variables passed on.
std::vector<std::string> bridgeCommand(const Listen& bridge, const GameSettings& settings,
                                       const std::string& self, const std::string& terminal) {
    std::vector<std::string> command = {
        "websocketd",
        "--port=" + std::to_string(bridge.port),
        "--binary=true",
        "--origin=" + settings.websocketOrigin,
        "--passenv=PATH,KESTIV_SEATS,RUNTIME_DIRECTORY," + std::string(bridgeSocketVariable),
        "--loglevel=error"};
    if (!bridge.address.empty()) {
        command.push_back("--address=" + bridge.address);
    }
    command.push_back(self);
    command.push_back(terminal);
    return command;
}

// The processes that `parent` started and that still run: a process's
// children are listed by the thread that started each.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    std::error_code error;
    std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream listed(task.path() / "children");
        pid_t child = 0;
        while (listed >> child) {
            found.push_back(child);
        }
    }
    return found;
}

// Whether the process has a listening TCP socket on the port.
bool listensOn(pid_t process, long port) {
    std::set<std::string> inodes;
    std::error_code error;
    std::string folder = "/proc/" + std::to_string(process);
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/fd", error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[")) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04lX", port);
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream lines(folder + table);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            char local[64], remote[64], state[8];
            unsigned long inode = 0;
            if (std::sscanf(line.c_str(), "%*s %63s %63s %7s %*s %*s %*s %*s %*s %lu", local,
                            remote, state, &inode) == 4 &&
                std::string(state) == "0A" && std::string(local).ends_with(wanted) &&
                inodes.count(std::to_string(inode))) {
                return true;
            }
        }
    }
    return false;
}

// Waits for each listener to listen. Returns false, with the status to end
// with, when one ends first or never does.
bool awaitListening(const std::vector<std::pair<pid_t, long>>& listeners, int& status) {
    auto deadline = std::chrono::steady_clock::now() + listenerStartLimit;
    for (auto [process, port] : listeners) {
        while (!listensOn(process, port)) {
            int childStatus = 0;
            if (waitpid(process, &childStatus, WNOHANG) == process) {
                status = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) != 0
                             ? WEXITSTATUS(childStatus)
                             : 1;
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "kestiv-seat: nothing listens on port %ld\n", port);
                status = 1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return true;
}

}  // namespace

pid_t startBridge(const Listen& listen, const GameSettings& settings, const std::string& self,
                  const std::string& terminal, int& status) {
    pid_t websocketd = startChild(bridgeCommand(listen, settings, self, terminal));
    if (!awaitListening({{websocketd, listen.port}}, status)) {
        kill(websocketd, SIGKILL);
        waitpid(websocketd, nullptr, 0);
        return -1;
    }
    return websocketd;
}

int bridgeAlone(const std::string& self, const std::string& listenText, const std::string& terminal) {
    // The address given is the bridge's, with KESTIV_WEBSOCKET's rules.
    setenv("KESTIV_WEBSOCKET", listenText.c_str(), 1);
    GameSettings settings{};
    std::vector<std::string> problems = readGameSettings(settings);
    if (access(terminal.c_str(), X_OK) != 0) {
        problems.push_back("no terminal to run at " + terminal);
    }
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "kestiv-seat: %s\n", problem.c_str());
    }
    if (!problems.empty()) {
        return 2;
    }
    Listen bridge;
    parseListen(settings.websocket, bridge);
    sigset_t watched = stoppingSignals();
    sigaddset(&watched, SIGCHLD);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    int status = 1;
    pid_t websocketd = startBridge(bridge, settings, self, terminal, status);
    if (websocketd < 0) {
        return status;
    }
    std::fprintf(stderr, "kestiv-seat: WebSocket bridge on %s for pages of %s\n",
                 describeListen(bridge).c_str(), settings.websocketOrigin.c_str());
    for (;;) {
        siginfo_t arrived{};
        if (sigwaitinfo(&watched, &arrived) < 0) {
            continue;
        }
        if (arrived.si_signo == SIGCHLD) {
            if (waitpid(websocketd, nullptr, WNOHANG) == websocketd) {
                std::fprintf(stderr, "kestiv-seat: websocketd ended by itself\n");
                return 1;
            }
            continue;
        }
        // Every page's player asks the server to end its game with the
        // message; websocketd carries the last words and stops when they
        // are said.
        std::fprintf(stderr, "kestiv-seat: stopping on %s\n", strsignal(arrived.si_signo));
        for (pid_t seat : childrenOf(websocketd)) {
            kill(seat, SIGTERM);
        }
        auto deadline = std::chrono::steady_clock::now() + lastWordsLimit;
        while (!childrenOf(websocketd).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(websocketd, SIGTERM);
        waitpid(websocketd, nullptr, 0);
        return 128 + arrived.si_signo;
    }
}
