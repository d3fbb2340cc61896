/*
 * Sets up both ends of the bridge's unix SOCK_SEQPACKET connection. The server listens either in
 * the abstract namespace under a random name or at "bridge" inside a checked seats folder. A
 * player finds the same socket through KESTIV_BRIDGE_SOCKET or the folder, connects, and keeps the
 * socket only if the peer runs as its own user. fillAddress builds the address for both ends, so
 * both arrive at the same name.
 */
#include "bridge_socket.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* socketName = "bridge";
// Players waiting to be accepted by a busy server: a burst's worth, as the
// kernel caps it (somaxconn).
constexpr int acceptBacklog = 4096;

// Reads errno at the moment of the call, so it must run before anything else that may change
// errno, as it does ahead of close in listenOn.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// An abstract name starts after the zero byte left in sun_path[0], and its length counts no
// terminator; a path's length includes its terminating zero. With Linux's 108-byte sun_path, a
// path of 107 characters fits, and an abstract name of at most 106.
bool fillAddress(const std::string& name, bool abstract, sockaddr_un& address, socklen_t& size) {
    address = {};
    address.sun_family = AF_UNIX;
    size_t offset = abstract ? 1 : 0;
    if (name.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() +
                                  (abstract ? 0 : 1));
    return true;
}

int listenOn(const std::string& name, bool abstract, std::string& problem) {
    sockaddr_un address;
    socklen_t size;
    if (!fillAddress(name, abstract, address, size)) {
        problem = "the server's socket name is too long: " + name;
        return -1;
    }
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, acceptBacklog) != 0) {
        problem = systemError("cannot listen for games on " + name);
        if (listener >= 0) {
            close(listener);
        }
        return -1;
    }
    return listener;
}

}  // namespace

bool checkSeatsFolder(const std::string& folder, std::string& problem) {
    // O_NOFOLLOW and O_DIRECTORY refuse a final link or a non-folder, and fstat then looks at the
    // very folder that was opened.
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        problem = systemError("the seats folder " + folder);
        return false;
    }
    struct stat status {};
    fstat(descriptor, &status);
    close(descriptor);
    // The mask keeps the set-id and sticky bits, so mode 01700 is refused too.
    if (status.st_uid != geteuid() || (status.st_mode & 07777) != 0700) {
        problem = "the seats folder " + folder + " must belong to this user and have mode 0700";
        return false;
    }
    return true;
}

// KESTIV_SEATS is taken as it is: a link there is refused. systemd's runtime
// folder of a dynamic user may be a link it made itself, in a folder only
// root may change, so that one is followed.
std::string seatsFolder() {
    const char* given = std::getenv("KESTIV_SEATS");
    if (given != nullptr && *given != '\0') {
        return given;
    }
    given = std::getenv("RUNTIME_DIRECTORY");
    if (given == nullptr || *given == '\0') {
        return "";
    }
    char resolved[PATH_MAX];
    // When realpath fails, the value is used as given, and checkSeatsFolder decides on it later.
    return realpath(given, resolved) != nullptr ? resolved : given;
}

int listenUnderRandomName(std::string& name, std::string& problem) {
    unsigned char random[16];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        problem = systemError("cannot draw a random name for the server's socket");
        return -1;
    }
    // The name is this prefix followed by 32 lowercase hex digits, with the high half of each byte
    // first: byte 0x3c adds "3c".
    name = "kestiv-bridge-";
    for (unsigned char byte : random) {
        name += "0123456789abcdef"[byte >> 4];
        name += "0123456789abcdef"[byte & 15];
    }
    return listenOn(name, true, problem);
}

int listenInFolder(const std::string& folder, std::string& problem) {
    if (!checkSeatsFolder(folder, problem)) {
        return -1;
    }
    std::string path = folder + "/" + socketName;
    // bind fails on an existing path, so a socket left there is removed first; a missing one is
    // fine.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        problem = systemError("cannot replace " + path);
        return -1;
    }
    return listenOn(path, false, problem);
}

int connectToServer(std::string& problem) {
    const char* given = std::getenv(bridgeSocketVariable);
    std::string name = given != nullptr ? given : "";
    // An empty KESTIV_BRIDGE_SOCKET counts as unset and sends the player to the seats folder.
    bool abstract = !name.empty();
    // Removed so that nothing this process runs afterwards inherits the name.
    unsetenv(bridgeSocketVariable);
    if (!abstract) {
        std::string folder = seatsFolder();
        if (folder.empty()) {
            problem =
                "no server to reach: neither KESTIV_BRIDGE_SOCKET, KESTIV_SEATS nor systemd's "
                "RUNTIME_DIRECTORY is set";
            return -1;
        }
        if (!checkSeatsFolder(folder, problem)) {
            return -1;
        }
        name = folder + "/" + socketName;
    }
    sockaddr_un address;
    socklen_t size;
    if (!fillAddress(name, abstract, address, size)) {
        problem = "the server's socket name is too long: " + name;
        return -1;
    }
    int channel = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (channel < 0 || connect(channel, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        problem = systemError("cannot reach the server at " + name);
        if (channel >= 0) {
            close(channel);
        }
        return -1;
    }
    // SO_PEERCRED gives the listener's credentials as of its listen call; a server running as
    // another user is refused.
    if (!peerIsThisUser(channel)) {
        problem = "the server at " + name + " runs as another user";
        close(channel);
        return -1;
    }
    return channel;
}

bool peerIsThisUser(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == geteuid();
}
