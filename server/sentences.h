#pragma once
// Every sentence a player reads from the server, in one place, each ending
// its own line (CR LF) unless it says otherwise. The challenge of the proof
// of work is proof_of_work.h's.
#include <string>

#include "game_ending.h"

struct GameLimits;

extern const std::string cannotStartMessage;
extern const std::string shutdownMessage;
extern const std::string badProxyHeaderMessage;
extern const std::string proversFullMessage;
extern const std::string lineFullMessage;
extern const std::string wrongProofMessage;
// What a page reads last from a server that ended the connection, rather
// than lost it: an APC string, which terminals ignore. No line end.
extern const std::string bridgeEndMark;

std::string firstPlaceMessage(long place);
std::string newPlaceMessage(long place);
std::string noProofInTimeMessage(long powSeconds);
std::string waitedTooLongMessage(long waitSeconds);

// Turned away because the player's address group (an address, or an IPv6
// network `group` when `ipv6`) holds `perGroup` games and places.
std::string groupFullMessage(long perGroup, bool ipv6, const std::string& group);
std::string networkFullMessage(long perNetwork, const std::string& network);
std::string madeRoomMessage(const std::string& network);
std::string tooOftenMessage(long perMinute, bool ipv6, const std::string& group);

// What the player reads when a limit or the server ends the game, starting
// on a line of its own and ending its line, with LF line ends (the relay
// sends each as CR LF); empty for any other ending.
std::string endingMessage(GameEnding ending, const GameLimits& limits);
