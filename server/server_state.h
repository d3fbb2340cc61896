#pragma once
// The server's one state: every connection, from its accepting to its
// closing, with the seats and the line that decide for them, in one
// single-threaded event loop. Only event_loop.cpp defines it.
#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "address_prefixes.h"
#include "connection_rate.h"
#include "game_ending.h"
#include "game_process.h"
#include "games_template.h"
#include "metrics_endpoint.h"
#include "player_stream.h"
#include "settings.h"
#include "terminal_copy.h"
#include "waiting_line.h"

using Clock = std::chrono::steady_clock;

enum class Stage {
    proxyHeader,  // its PROXY header is read first
    proving,      // answers the proof-of-work challenge
    waiting,      // holds a place in line; nothing of its input is read
    playing,      // its game runs, relayed
    ending,       // turned away or its game over: its last words go, then it closes
};

struct Connection {
    int socket = -1;
    // A browser bridge's: records, each a kind byte and its bytes, and an end
    // mark where a TCP player's connection is half closed.
    bool bridged = false;
    Stage stage = Stage::proxyHeader;
    std::string header;  // a PROXY header's bytes so far
    std::string group;   // empty until the address is known
    std::string network;
    bool ipv6 = false;
    long place = 0;
    ConnectionId arrival = 0;  // its number in the order of arrival, from 1; 0 before
    Clock::time_point arrived;
    Clock::time_point deadline;  // of the header, proving, waiting, last words or closing
    std::string challenge;
    // The player's bytes, decoded, and what goes to them: from the start, so
    // that a telnet client's negotiation is answered before any game.
    PlayerStream stream;
    bool inputEnded = false;  // in line, the player ended their input with lines unread
    // The game, once seated.
    RunningGame game;
    GameLimits limits;
    GameEnding ending = GameEnding::unknown;
    Clock::time_point seated;
    Clock::time_point lastSent;
    bool reaped = false;
    bool drained = false;  // the pseudo-terminal has given everything the game wrote
    bool playerGone = false;
    Clock::time_point reapedAt;
    // Closing: once its last words are sent, the sending side ends and what
    // the player still sends is read and dropped for a while, so that a
    // reset cannot overtake those words.
    bool halfClosed = false;
    std::chrono::milliseconds drainFor{1000};
    long discarded = 0;
    // What epoll watches: the socket's events, and whether the game's
    // pseudo-terminal and input are in it.
    std::uint32_t socketEvents = 0;
    bool ptyWatched = false;
    bool inputWatched = false;
};

struct Server {
    GameSettings settings{};
    SeatsAndLine line;
    ConnectionRate rate;
    TerminalCopy terminal;            // every game starts from this copy
    GamesTemplate gamesTemplate;      // its template, while KESTIV_FORK_GAMES is 1 and it runs
    Clock::time_point templateAgain;  // when a template that ended is started again
    std::unordered_map<ConnectionId, Connection> connections;
    std::set<std::pair<Clock::time_point, ConnectionId>> deadlines;
    std::unordered_map<ConnectionId, ConnectionId> connectionOfArrival;
    std::unordered_map<pid_t, ConnectionId> gameOfProcess;
    std::vector<AddressPrefix> proxies;  // KESTIV_PROXY_FROM's
    // Arrivals just seated whose games are still to start, and whether they
    // are being started.
    std::deque<ConnectionId> toSeat;
    bool seating = false;
    ConnectionId nextConnection = 1;
    ConnectionId nextArrival = 1;
    int events = -1;
    std::vector<int> listeners;  // players over TCP, then the bridge's
    int bridgeListener = -1;
    int spareDescriptor = -1;  // given up to tell a player that descriptors ran out
    pid_t bridge = -1;         // websocketd, when this server runs it
    int stoppedBy = 0;
    int exitStatus = 0;
    // Set when the terminal could not be run at all: no game can start, the
    // server takes no more players and ends once its games have.
    bool terminalUnrunnable = false;
    LiveView live;
};

extern Server server;
