/*
 * Holds every text the server sends a player: fixed refusals and notices as constants, and the
 * rest built by functions that put a count, a place, an address group or a duration into a fixed
 * sentence. Durations go through describeDuration, so a whole number of minutes reads in minutes
 * and anything else in seconds. Each text is built anew on every call, and nothing is kept between
 * calls.
 */
#include "sentences.h"

#include "game_process.h"
#include "settings.h"

const std::string cannotStartMessage =
    "kestiv's terminal cannot start a game just now. Try again later.\r\n";
const std::string shutdownMessage = "The server is shutting down: the game is over.\r\n";
const std::string badProxyHeaderMessage =
    "kestiv's terminal takes its players only through the contest's own address. Connect to "
    "that one.\r\n";
const std::string proversFullMessage =
    "kestiv's terminal has as many players proving their work as it can hold. Try again in a "
    "minute.\r\n";
const std::string lineFullMessage =
    "kestiv's terminal is playing every game it can and its line is full. Try again in a few "
    "minutes.\r\n";
const std::string wrongProofMessage =
    "That answer does not prove the work asked. Connect again for a new challenge.\r\n";
const std::string bridgeEndMark = "\x1b_kestiv-end\x1b\\";

// The place is printed as given, so firstPlaceMessage(3) reads "you are number 3 in line."
std::string firstPlaceMessage(long place) {
    return "kestiv's terminal is playing every game it can: you are number " + std::to_string(place) +
           " in line. Stay connected: your game starts here when a seat frees.\r\n";
}

std::string newPlaceMessage(long place) {
    return "You are now number " + std::to_string(place) + " in line.\r\n";
}

std::string noProofInTimeMessage(long powSeconds) {
    return "No answer came within " + describeDuration(powSeconds) +
           ". Connect again for a new challenge.\r\n";
}

// The default KESTIV_WAIT_SECONDS of 900 reads "You have waited 15 minutes and no seat has freed."
std::string waitedTooLongMessage(long waitSeconds) {
    return "You have waited " + describeDuration(waitSeconds) +
           " and no seat has freed. Try again later.\r\n";
}

// Only the IPv6 text names the group and says that players waiting count; the IPv4 text never
// echoes the player's address back.
std::string groupFullMessage(long perGroup, bool ipv6, const std::string& group) {
    std::string count = std::to_string(perGroup);
    if (ipv6) {
        return "kestiv's terminal plays at most " + count +
               " games at once with one network, counting players waiting, and yours (" + group +
               ") has them all. Try again when one is over.\r\n";
    }
    return "kestiv's terminal plays at most " + count +
           " games at once with one address, and yours has them all. Try again when one is over.\r\n";
}

// Unlike groupFullMessage, this text always names the network, whatever the address family.
std::string networkFullMessage(long perNetwork, const std::string& network) {
    return "kestiv's terminal plays at most " + std::to_string(perNetwork) +
           " games at once with the addresses of one network, counting players waiting, and yours (" +
           network + ") has them all. Try again when one is over.\r\n";
}

std::string madeRoomMessage(const std::string& network) {
    return "kestiv's terminal's line is full, and your network (" + network +
           ") holds more of its places than any other: your place goes to a player from a network that "
           "had none. Try again in a few minutes.\r\n";
}

std::string tooOftenMessage(long perMinute, bool ipv6, const std::string& group) {
    std::string count = std::to_string(perMinute);
    if (ipv6) {
        return "kestiv's terminal takes at most " + count +
               " connections a minute from one network, and yours (" + group +
               ") connects too often. Try again in a minute.\r\n";
    }
    return "kestiv's terminal takes at most " + count +
           " connections a minute from one address, and yours connects too often. Try again in a "
           "minute.\r\n";
}

std::string endingMessage(GameEnding ending, const GameLimits& limits) {
    std::string message;
    switch (ending) {
    case GameEnding::timeUp:
        // The default KESTIV_GAME_SECONDS of 1800 gives "Time is up: a game lasts at most 30
        // minutes."
        message = "Time is up: a game lasts at most " + describeDuration(limits.gameSeconds) + ".";
        break;
    case GameEnding::idle:
        message = "No input for " + describeDuration(limits.idleSeconds) + ": the game is over.";
        break;
    case GameEnding::cpuCap:
        message = "The game used all of its " + describeDuration(limits.cpuSeconds) +
                  " of CPU time: the game is over.";
        break;
    case GameEnding::memoryCap:
        // Memory is no duration, so it is printed as a plain count: 128 gives "all of its 128 MiB
        // of memory".
        message = "The game used all of its " + std::to_string(limits.memoryMiB) +
                  " MiB of memory: the game is over.";
        break;
    case GameEnding::shutdown: message = "The server is shutting down: the game is over."; break;
    // This returns before the prefix below, so no reset or line feeds are sent for these endings
    // either.
    default: return "";
    }
    // The reset keeps the game's last colours and attributes off the message, and the two line
    // feeds end any half-written line and leave a blank one before it.
    return "\033[0m\n\n" + message + "\n";
}
