// kestiv-seat: the game server, for deploy/.
//
//   kestiv-seat --serve [ADDRESS:]PORT TERMINAL
//                                        the server: every connection in one process,
//                                        a process only for each game in play
//   kestiv-seat --bridge [ADDRESS:]PORT TERMINAL
//                                        the browser bridge alone, for systemd's units
//   kestiv-seat TERMINAL                 a page's player, as the bridge runs it
//   kestiv-seat --settings               checks the settings and lists those in effect
//   kestiv-seat --status                 the running server's numbers, from KESTIV_METRICS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge.h"
#include "bridge_player.h"
#include "serve.h"
#include "status.h"

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 4 && mode == "--serve") {
        return serve(argv[0], argv[2], argv[3]);
    }
    if (argc == 4 && mode == "--bridge") {
        return bridgeAlone(argv[0], argv[2], argv[3]);
    }
    if (argc == 2 && mode == "--settings") {
        return checkSettings();
    }
    if (argc == 2 && mode == "--status") {
        return showStatus();
    }
    // websocketd gives every page's player its address.
    if (argc == 2 && !mode.starts_with("-") && std::getenv("REMOTE_ADDR") != nullptr) {
        return playThroughBridge();
    }
    std::fputs(
        "usage: kestiv-seat --serve [ADDRESS:]PORT TERMINAL | --bridge [ADDRESS:]PORT TERMINAL |"
        " --settings | --status\n",
        stderr);
    return 2;
}
