/*
 * Carries each player's connection from its acceptance to its game: welcome finds their address
 * from the socket, from a bridge's first record or from a PROXY header, and arrive checks shutdown
 * and the connection rate before admitArrival seats, queues, asks for proof of work or turns the
 * player away. All state lives in the global server: the line works in arrival numbers,
 * connectionOfArrival maps them back to connections, and an arrival of 0 marks a connection
 * holding no place. Every game start goes through seatAll, so a start that fails and frees a seat
 * never recurses. gameOver, stopServer and reloadServer handle a game's end, a shutdown and new
 * settings.
 */
#include "seating.h"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "address_prefixes.h"
#include "bridge_records.h"
#include "event_loop.h"
#include "metrics.h"
#include "player_connection.h"
#include "proof_of_work.h"
#include "proxy_header.h"
#include "relay.h"
#include "resource_limits.h"
#include "sentences.h"

namespace {

// A proxy sends its header at once: a connection that has not within this
// time is no proxy's.
constexpr auto proxyHeaderTime = std::chrono::seconds(5);
// The longest answer to a proof-of-work challenge that is read, line end
// included: enough for any answer, and no more of the player's bytes.
constexpr size_t longestAnswer = 80;
// How long a turned-away player's bytes are drained; a game's, after its end.
constexpr std::chrono::milliseconds turnedAwayDrain{1000};
constexpr std::chrono::milliseconds gameOverDrain{2000};
// How long games start afresh after their template failed, before it is started again.
constexpr auto templateRetryTime = std::chrono::seconds(10);

Connection& connectionOf(ConnectionId id) { return server.connections[id]; }

void startPlaying(ConnectionId id);

// True once a signal has stopped the server or the terminal proved unrunnable; stopTakingPlayers
// returns early on it, so it acts only once.
bool closing() { return server.stoppedBy != 0 || server.terminalUnrunnable; }

void logFate(ConnectionId id, const std::string& what) {
    const Connection& connection = connectionOf(id);
    // The group is empty until arrive has set it, so an early failure is logged as "no address".
    std::string group = connection.group.empty() ? "no address" : connection.group;
    std::fprintf(stderr, "kestiv-seat: connection %llu from %s: %s\n",
                 static_cast<unsigned long long>(id), group.c_str(), what.c_str());
}

// Starts the games of the connections just seated, one after another: a
// game that cannot start turns its player away and seats the next, which
// must not nest once per player in line.
void seatAll(const std::vector<ConnectionId>& arrivals) {
    for (ConnectionId arrival : arrivals) {
        server.toSeat.push_back(arrival);
    }
    // A nested call, reached through a failed start that turns its player away and frees a seat,
    // only appends; the outer loop seats those arrivals in order.
    if (server.seating) {
        return;
    }
    server.seating = true;
    while (!server.toSeat.empty()) {
        ConnectionId arrival = server.toSeat.front();
        server.toSeat.pop_front();
        // An arrival queued here may have left since then, which erases it from the map; such
        // entries are skipped.
        auto found = server.connectionOfArrival.find(arrival);
        if (found != server.connectionOfArrival.end()) {
            startPlaying(found->second);
        }
    }
    server.seating = false;
}

// Takes the connection out of the line, seating whoever its seat or place
// lets in.
void leaveLine(ConnectionId id) {
    Connection& connection = connectionOf(id);
    ConnectionId arrival = connection.arrival;
    // Zero means the connection holds no place, which makes a second call harmless.
    if (arrival == 0) {
        return;
    }
    // Cleared before leave runs, so that the seatAll it triggers cannot find this connection
    // again.
    connection.arrival = 0;
    server.connectionOfArrival.erase(arrival);
    seatAll(leave(server.line, arrival));
}

// Turns the player away with `message`; `why` is for the log.
void turnAway(ConnectionId id, Refusal refusal, const std::string& why, const std::string& message) {
    ++server.live.metrics.turnedAway[static_cast<size_t>(refusal)];
    logFate(id, "turned away: " + why);
    leaveLine(id);
    say(id, message);
    beginClosing(id, turnedAwayDrain);
}

// The player is gone while in line or proving: forgotten at once.
void forgetGone(ConnectionId id, const char* why) {
    // Only connections holding a place count as leaving the line; one still reading its header is
    // closed uncounted.
    if (connectionOf(id).arrival != 0) {
        ++server.live.metrics.leftLine;
        logFate(id, std::string("left the line: ") + why);
    }
    leaveLine(id);
    closeConnection(id);
}

PlayerAddress peerAddress(int socket) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        return addressOfPeer(reinterpret_cast<sockaddr*>(&peer), size);
    }
    return {};
}

void queue(ConnectionId id) {
    Connection& connection = connectionOf(id);
    connection.stage = Stage::waiting;
    // The wait counts from the arrival, not from now, so time spent proving counts against it:
    // with 600 s to wait and 30 s spent proving, 570 s remain.
    setDeadline(id, connection.arrived + std::chrono::seconds(server.settings.waitSeconds));
    // The place the player was last told, 0 for none. A player who proved while holding a place
    // already heard it in askProofInLine, so they hear only a change.
    long told = connection.place;
    connection.place = placeInLine(server.line, connection.arrival);
    logFate(id, "waits at " + std::to_string(connection.place));
    watchConnection(connection, id);
    if (told == 0) {
        sayIfRoom(id, firstPlaceMessage(connection.place));
    } else if (told != connection.place) {
        sayIfRoom(id, newPlaceMessage(connection.place));
    }
}

// Asks for the proof of work; its time counts from now.
void askProof(ConnectionId id) {
    Connection& connection = connectionOf(id);
    connection.stage = Stage::proving;
    connection.challenge = makeChallenge();
    // Unlike the wait, the proof's time starts when it is asked.
    setDeadline(id, Clock::now() + std::chrono::seconds(server.settings.powSeconds));
    logFate(id, "asked to prove its work");
    say(id, challengeText(connection.challenge, server.settings.powBits, server.settings.powSeconds));
}

// Holds a place in line for a connection that proves its work meanwhile.
void askProofInLine(ConnectionId id) {
    Connection& connection = connectionOf(id);
    connection.place = placeInLine(server.line, connection.arrival);
    logFate(id, "waits at " + std::to_string(connection.place) + " and is asked to prove its work");
    say(id, firstPlaceMessage(connection.place));
    askProof(id);
}

void admitArrival(ConnectionId id) {
    Connection& connection = connectionOf(id);
    const GameSettings& settings = server.settings;
    Admitted admitted = admit(server.line, connection.arrival,
                              {connection.group, connection.network}, settings.powBits > 0);
    // The line has already given the displaced arrival's place away. Its mapping and arrival are
    // cleared before turnAway, so that leaveLine does not hand on a seat that is not there.
    if (admitted.displaced != 0) {
        ConnectionId displaced = server.connectionOfArrival[admitted.displaced];
        Connection& other = connectionOf(displaced);
        // Out of the bookkeeping already: no seat to hand on.
        server.connectionOfArrival.erase(other.arrival);
        other.arrival = 0;
        turnAway(displaced, Refusal::madeRoom,
                 "its place went to a network that had none: the line is full and its network held the most "
                 "places",
                 madeRoomMessage(other.network));
    }
    std::string kind = connection.ipv6 ? "network" : "address";
    switch (admitted.admission) {
    // A direct seat still goes through seatAll, keeping every game start in one loop.
    case Admission::play: seatAll({connection.arrival}); break;
    case Admission::wait: queue(id); break;
    case Admission::prove: askProof(id); break;
    case Admission::proveInLine: askProofInLine(id); break;
    // In each refusal below, the line never took the arrival, so it is cleared before turnAway to
    // keep leaveLine from calling leave for it.
    case Admission::groupFull:
        connection.arrival = 0;
        turnAway(id, Refusal::groupFull,
                 "its " + kind + " holds " + std::to_string(settings.gamesPerAddress) +
                     " games and places in line",
                 groupFullMessage(settings.gamesPerAddress, connection.ipv6, connection.group));
        break;
    case Admission::networkFull:
        connection.arrival = 0;
        turnAway(id, Refusal::networkFull,
                 "its network " + connection.network + " holds " +
                     std::to_string(settings.gamesPerNetwork) + " games and places in line",
                 networkFullMessage(settings.gamesPerNetwork, connection.network));
        break;
    case Admission::lineFull:
        connection.arrival = 0;
        turnAway(id, Refusal::lineFull, "the line is full", lineFullMessage);
        break;
    case Admission::proversFull:
        connection.arrival = 0;
        turnAway(id, Refusal::proversFull,
                 "as many connections prove their work as the server holds", proversFullMessage);
        break;
    }
}

// The player's address is known: their group and network are found, and
// they are admitted or turned away.
void arrive(ConnectionId id, const PlayerAddress& address) {
    Connection& connection = connectionOf(id);
    const GameSettings& settings = server.settings;
    // The IPv6 network prefix is capped at the group's prefix, so a network always contains its
    // group: with a group of /64 and a network prefix of 72, the network uses /64.
    connection.group = addressGroup(address, static_cast<int>(settings.ipv6Prefix));
    connection.network =
        addressNetwork(address, static_cast<int>(settings.ipv4NetworkPrefix),
                       static_cast<int>(std::min(settings.ipv6NetworkPrefix, settings.ipv6Prefix)));
    // The messages call it a network only when the group is written as a prefix, with a '/'.
    connection.ipv6 = address.family == AF_INET6 && connection.group.find('/') != std::string::npos;
    // The group and network are set first, so even a connection turned away here is logged with
    // them.
    if (server.stoppedBy != 0) {
        turnAway(id, Refusal::shutdown, "shutdown", shutdownMessage);
        return;
    }
    if (server.terminalUnrunnable) {
        turnAway(id, Refusal::terminalUnrunnable, "the terminal cannot be run", cannotStartMessage);
        return;
    }
    auto now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    if (!allowConnection(server.rate, connection.group, now)) {
        turnAway(id, Refusal::tooOften,
                 "connects too often: more than " + std::to_string(settings.connectionsPerMinute) +
                     " connections a minute",
                 tooOftenMessage(settings.connectionsPerMinute, connection.ipv6, connection.group));
        return;
    }
    // The line speaks only in arrival numbers; the map finds the connection for each.
    connection.arrival = server.nextArrival++;
    server.connectionOfArrival[connection.arrival] = id;
    admitArrival(id);
}

void refuseHeader(ConnectionId id, const std::string& why) {
    turnAway(id, Refusal::badProxyHeader, why, badProxyHeaderMessage);
}

// A bridge's first record names the page's address.
void readBridgeAddress(ConnectionId id) {
    Connection& connection = connectionOf(id);
    char record[256];
    // The whole record must come in one read of at most 256 bytes; a failed read or a record that
    // does not parse closes the connection uncounted.
    ssize_t got = recv(connection.socket, record, sizeof record, MSG_DONTWAIT);
    // Nothing to read yet or interrupted: the next event tries again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    std::string text;
    PlayerAddress address;
    if (got <= 0 || !takeBridgeAddress(record, static_cast<size_t>(got), text)) {
        closeConnection(id);
        return;
    }
    parsePlayerAddress(text, address);
    arrive(id, address);
}

// Reads the PROXY header, exactly its bytes: what follows is the player's.
void readHeader(ConnectionId id) {
    Connection& connection = connectionOf(id);
    for (;;) {
        ProxyHeader header = readProxyHeader(connection.header);
        if (header.state == ProxyHeaderState::invalid) {
            refuseHeader(id, "no valid PROXY header");
            return;
        }
        if (header.state == ProxyHeaderState::complete) {
            // Swapping with an empty string frees the buffer's capacity, not just its contents.
            std::string().swap(connection.header);
            // Where the header names no source, the connection's own peer stands for the player.
            arrive(id, header.ownAddress ? peerAddress(connection.socket) : header.source);
            return;
        }
        char bytes[2048];
        // At most header.more bytes are asked for, so no byte after the header is taken from the
        // socket, and what follows it stays there for the game.
        ssize_t got = recv(connection.socket, bytes, std::min(header.more, sizeof bytes), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            closeConnection(id);  // gone before saying who they are: nothing to count
            return;
        }
        connection.header.append(bytes, static_cast<size_t>(got));
    }
}

void answer(ConnectionId id, const std::string& given) {
    Connection& connection = connectionOf(id);
    if (!provesWork(connection.challenge, given, server.settings.powBits)) {
        turnAway(id, Refusal::wrongProof, "a wrong proof of work", wrongProofMessage);
        return;
    }
    // A proof that is right seats the player if the line gives a seat now; otherwise they wait.
    if (admitProven(server.line, connection.arrival) == Admission::play) {
        seatAll({connection.arrival});
    } else {
        queue(id);
    }
}

// The answer's line, from the player's decoded bytes; what follows it is the game's.
void readAnswer(ConnectionId id) {
    Connection& connection = connectionOf(id);
    char bytes[1 << 12];
    bool stopped = false;
    long got = readFromPlayer(connection, bytes, sizeof bytes, stopped);
    if (stopped) {
        turnAway(id, Refusal::shutdown, "shutdown", shutdownMessage);
        return;
    }
    // -1 means nothing to read yet; any other result that is not positive means the player has
    // gone.
    if (got == -1) {
        return;
    }
    if (got <= 0) {
        forgetGone(id, "player gone");
        return;
    }
    fromPlayer(connection.stream, std::string_view(bytes, static_cast<size_t>(got)));
    flushToPlayer(connection);
    std::string& typed = connection.stream.toGame;
    size_t end = typed.find('\n');
    // No line end yet and under 80 bytes: wait for more.
    if (end == std::string::npos && typed.size() < longestAnswer) {
        return;
    }
    // For "abc\r\nls\n", end is 4 and "abc\r" is taken, then trimmed to "abc", and 5 bytes are
    // erased, so "ls\n" stays for the game. With 90 bytes and no line end, the first 80 are taken
    // as the answer and the other 10 stay.
    size_t taken = end == std::string::npos ? longestAnswer : end;
    std::string given = typed.substr(0, taken);
    typed.erase(0, std::min(typed.size(), taken + (end == std::string::npos ? 0 : 1)));
    if (!given.empty() && given.back() == '\r') {
        given.pop_back();
    }
    answer(id, given);
}

// In line, nothing of the player's is read: only whether they have gone. A
// player who sent their lines and then ended their input, as a script may,
// keeps their place: the game reads the lines.
void watchInLine(ConnectionId id, std::uint32_t events) {
    Connection& connection = connectionOf(id);
    if (events & (EPOLLERR | EPOLLHUP)) {
        forgetGone(id, "player gone");
        return;
    }
    int unread = 0;
    // A read hang-up with bytes still unread means the player sent their input and ended it; with
    // none unread, or if the count cannot be read, they have gone.
    if (ioctl(connection.socket, FIONREAD, &unread) != 0 || unread == 0) {
        forgetGone(id, "player gone");
        return;
    }
    connection.inputEnded = true;
    watchConnection(connection, id);
}

// A game's terminal could not be run: no game will start. The server stops
// taking players, tells those in line, and ends once its games in play have,
// so that whatever runs it replaces it.
void stopTakingPlayers() {
    if (closing()) {
        return;
    }
    // Set before anyone is turned away, so closing() keeps this from running twice.
    server.terminalUnrunnable = true;
    std::fprintf(stderr,
                 "kestiv-seat: the terminal cannot be run: no more players; the server ends when its "
                 "games in play have\n");
    stopListening();
    // The ids are gathered before any player is turned away, since turning one away can seat
    // others and change their stages.
    std::vector<ConnectionId> unseated;
    for (auto& [id, connection] : server.connections) {
        // Games in play and those ending run on; everyone else, whether reading a header, proving
        // or waiting, is turned away.
        if (connection.stage != Stage::playing && connection.stage != Stage::ending) {
            unseated.push_back(id);
        }
    }
    for (ConnectionId id : unseated) {
        turnAway(id, Refusal::terminalUnrunnable, "the terminal cannot be run", cannotStartMessage);
    }
}

}  // namespace

namespace {

void startPlaying(ConnectionId id) {
    Connection& connection = connectionOf(id);
    const GameSettings& settings = server.settings;
    // The limits are copied when the player is seated, so a reload does not change a game in play;
    // endingMessage reads them at the end.
    connection.limits = {settings.gameSeconds, settings.idleSeconds, settings.gameCpuSeconds,
                         settings.gameMemoryMiB};
    std::string problem;
    switch (startGame(server.terminal.path, server.terminal, server.gamesTemplate,
                      connection.limits, connection.game, problem)) {
    case GameStart::started: break;
    // An unrunnable terminal turns this player away and then stops the whole server from taking
    // players.
    case GameStart::unrunnable:
        turnAway(id, Refusal::terminalUnrunnable, "the terminal cannot be run", cannotStartMessage);
        stopTakingPlayers();
        return;
    // Any other failure turns away only this player, and the problem is logged.
    case GameStart::failed: turnAway(id, Refusal::noResources, problem, cannotStartMessage); return;
    }
    // Maps the game's process to its connection, so that the process can be matched to its player
    // when it ends.
    server.gameOfProcess[connection.game.process] = id;
    // The deadline of the proof or the wait no longer applies once the game starts.
    server.deadlines.erase({connection.deadline, id});
    connection.stage = Stage::playing;
    auto now = Clock::now();
    // A place other than 0 means the player was told one, so they count as having waited, and
    // their wait is recorded.
    if (connection.place != 0) {
        ++server.live.metrics.waitedThenPlayed;
        server.live.metrics.waits.observe(
            std::chrono::duration<double>(now - connection.arrived).count());
        auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - connection.arrived);
        logFate(id, "game started after " + std::to_string(waited.count()) + " s in line");
    } else {
        ++server.live.metrics.played;
        logFate(id, "game started");
    }
    startRelay(id);
}

}  // namespace

void welcome(ConnectionId id) {
    Connection& connection = connectionOf(id);
    connection.arrived = Clock::now();
    startPlayerStream(connection.stream);
    if (!connection.bridged && !server.settings.proxyProtocol) {
        arrive(id, peerAddress(connection.socket));
        return;
    }
    // A bridge names the page's address; a proxy's PROXY header the player's.
    connection.stage = Stage::proxyHeader;
    setDeadline(id, connection.arrived + proxyHeaderTime);
    watchConnection(connection, id);
    // A PROXY header is taken only from peers in KESTIV_PROXY_FROM; any other peer is refused at
    // once. A bridged connection is not checked.
    if (!connection.bridged && !inAddressPrefixes(peerAddress(connection.socket), server.proxies)) {
        std::string described = describeAddress(peerAddress(connection.socket));
        refuseHeader(id, "its peer " + (described.empty() ? "has no address and" : described) +
                             " is no proxy of KESTIV_PROXY_FROM");
    }
}

void hearWaitingPlayer(ConnectionId id, std::uint32_t events) {
    Connection& connection = connectionOf(id);
    // When the connection has room, queued output is sent; if that fails, the player is taken as
    // gone.
    if ((events & EPOLLOUT) && !flushToPlayer(connection)) {
        forgetGone(id, "player gone");
        return;
    }
    watchConnection(connection, id);
    switch (connection.stage) {
    case Stage::proxyHeader:
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
            connection.bridged ? readBridgeAddress(id) : readHeader(id);
        }
        break;
    case Stage::proving:
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
            readAnswer(id);
        }
        break;
    case Stage::waiting:
        // While waiting, only a hang-up or an error is acted on; the player's bytes stay unread
        // for the game.
        if (events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
            watchInLine(id, events);
        }
        break;
    default: break;
    }
}

void deadlineReached(ConnectionId id) {
    Connection& connection = connectionOf(id);
    const GameSettings& settings = server.settings;
    // One deadline per connection, whose meaning depends on the stage it was set in.
    switch (connection.stage) {
    case Stage::proxyHeader: refuseHeader(id, "no valid PROXY header"); break;
    case Stage::proving:
        turnAway(id, Refusal::noProofInTime, "no proof of work in time",
                 noProofInTimeMessage(settings.powSeconds));
        break;
    case Stage::waiting:
        turnAway(id, Refusal::waitedTooLong, "waited " + describeDuration(settings.waitSeconds),
                 waitedTooLongMessage(settings.waitSeconds));
        break;
    case Stage::playing: keepGameLimits(id); break;
    case Stage::ending: continueClosing(id, true); break;
    }
}

void gameOver(ConnectionId id) {
    Connection& connection = connectionOf(id);
    // An ending no one recorded counts as the player having gone.
    GameEnding ending =
        connection.ending == GameEnding::unknown ? GameEnding::playerGone : connection.ending;
    ++server.live.metrics.endings[static_cast<size_t>(ending)];
    server.live.metrics.gameLengths.observe(
        std::chrono::duration<double>(Clock::now() - connection.seated).count());
    logFate(id, std::string("ended: ") + describeEnding(ending));
    server.gameOfProcess.erase(connection.game.process);
    // Each game descriptor still open is unwatched if it was watched, then closed and set to -1,
    // so a repeat does nothing.
    for (auto [descriptor, watched] : {std::pair{&connection.game.pseudoTerminal, &connection.ptyWatched},
                                       std::pair{&connection.game.input, &connection.inputWatched}}) {
        if (*descriptor >= 0) {
            if (*watched) {
                unwatch(*descriptor);
            }
            close(*descriptor);
            *descriptor = -1;
            *watched = false;
        }
    }
    // The ending is shown to the player as the game's last output, then their line is ended.
    fromGame(connection.stream, endingMessage(ending, connection.limits));
    endPlayerLine(connection.stream);
    bool gone = connection.playerGone;
    // The game's seat frees here, and leaveLine seats whoever it lets in.
    leaveLine(id);
    // A player already gone is closed at once; otherwise their output has up to two seconds to
    // drain.
    if (gone) {
        closeConnection(id);
    } else {
        beginClosing(id, gameOverDrain);
    }
}

void tellNewPlaces() {
    for (auto [arrival, place] : placesInLine(server.line)) {
        ConnectionId id = server.connectionOfArrival[arrival];
        Connection& connection = connectionOf(id);
        // After the line moves, only players whose place changed are told.
        if (connection.place != place) {
            connection.place = place;
            sayIfRoom(id, newPlaceMessage(place));
        }
    }
}

void stopServer(int signalNumber) {
    if (server.stoppedBy != 0) {
        return;
    }
    server.stoppedBy = signalNumber;
    stopListening();
    endGamesTemplate(server.gamesTemplate);
    // No seat frees for anyone from now on.
    server.line.seats = 0;
    std::vector<ConnectionId> unseated;
    for (auto& [id, connection] : server.connections) {
        // Games in play end with the shutdown ending; every connection not yet ending is told and
        // closed after a drain.
        if (connection.stage == Stage::playing) {
            endGame(id, GameEnding::shutdown);
        } else if (connection.stage != Stage::ending) {
            unseated.push_back(id);
        }
    }
    for (ConnectionId id : unseated) {
        // Only those holding a place are counted and logged as turned away by the shutdown.
        if (connectionOf(id).arrival != 0) {
            ++server.live.metrics.turnedAway[static_cast<size_t>(Refusal::shutdown)];
            logFate(id, "left the line: shutdown");
        }
        leaveLine(id);
        say(id, shutdownMessage);
        beginClosing(id, turnedAwayDrain);
    }
}

void stopConnection(ConnectionId id) {
    Connection& connection = connectionOf(id);
    if (connection.stage == Stage::playing) {
        endGame(id, GameEnding::shutdown);
    } else if (connection.stage != Stage::ending) {
        turnAway(id, Refusal::shutdown, "shutdown", shutdownMessage);
    }
}

std::string renderLiveView() {
    return renderMetrics(server.live.metrics, liveCounts(server.line, busiestGroupsShown),
                         numberSettings(server.settings));
}

void takeSettings(const GameSettings& settings) {
    server.settings = settings;
    // The line's bounds follow the settings; lowering the games ends none already in play.
    server.line.seats = settings.games;
    server.line.perGroup = settings.gamesPerAddress;
    server.line.perNetwork = settings.gamesPerNetwork;
    server.line.lineBound = settings.line;
    server.rate.perMinute = settings.connectionsPerMinute;
    // The proxies are rebuilt from scratch, so a prefix that was removed stops being accepted.
    server.proxies.clear();
    parseAddressPrefixes(settings.proxyFrom, server.proxies);
}

namespace {

// Settings a running server cannot take again: its listeners' addresses.
std::vector<std::string> fixedSettingsChanged(const GameSettings& fresh) {
    const GameSettings& now = server.settings;
    std::vector<std::string> changed;
    for (auto [name, before, after] :
         {std::tuple{"KESTIV_METRICS", now.metrics, fresh.metrics},
          std::tuple{"KESTIV_WEBSOCKET", now.websocket, fresh.websocket},
          std::tuple{"KESTIV_WEBSOCKET_ORIGIN", now.websocketOrigin, fresh.websocketOrigin}}) {
        if (before != after) {
            changed.push_back(std::string(name) + " changes only when the server starts again");
        }
    }
    return changed;
}

}  // namespace

void reloadServer() {
    GameSettings fresh{};
    // Problems are gathered in order; the limits are checked only when the settings raised none,
    // and the terminal is copied only when neither did.
    std::vector<std::string> problems = readGameSettings(fresh);
    for (const std::string& problem : fixedSettingsChanged(fresh)) {
        problems.push_back(problem);
    }
    std::string problem;
    if (problems.empty() &&
        !(problem = limitsProblem(fresh, ownLimits(descriptorsNeeded(fresh)))).empty()) {
        problems.push_back(problem);
    }
    TerminalCopy copy;
    if (problems.empty() && !copyTerminal(server.terminal.path, copy, problem)) {
        problems.push_back(problem);
    }
    if (!problems.empty()) {
        for (const std::string& each : problems) {
            std::fprintf(stderr, "kestiv-seat: not reloaded: %s\n", each.c_str());
        }
        std::fprintf(stderr, "kestiv-seat: the settings and the terminal in force stay\n");
        return;
    }
    // The old terminal's descriptor is closed only now, once the new copy and settings are known
    // to hold.
    close(server.terminal.descriptor);
    server.terminal = copy;
    takeSettings(fresh);
    // Games of the old template play on; new ones fork from the new terminal's.
    endGamesTemplate(server.gamesTemplate);
    startTemplateIfAsked();
    std::fprintf(stderr, "kestiv-seat: reloaded: the terminal of %s; %s\n",
                 server.terminal.path.c_str(), settingsOnOneLine(fresh).c_str());
    // New settings may allow more seats; fillSeats hands them to those in line, who are started
    // through seatAll.
    seatAll(fillSeats(server.line));
}

void startTemplateIfAsked() {
    // No template is started when forking games is off, when one is already running, or during a
    // shutdown.
    if (!server.settings.forkGames || server.gamesTemplate.process > 0 || server.stoppedBy != 0) {
        return;
    }
    std::string problem;
    if (startGamesTemplate(server.terminal, server.gamesTemplate, problem)) {
        std::fprintf(stderr, "kestiv-seat: games are forks of a template of %s\n",
                     server.terminal.path.c_str());
        return;
    }
    std::fprintf(stderr, "kestiv-seat: %s; games start afresh until it is started again\n",
                 problem.c_str());
    // templateAgain marks when starting the template is tried again, ten seconds from now.
    server.templateAgain = Clock::now() + templateRetryTime;
}
