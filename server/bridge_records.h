#pragma once
// How a browser bridge's game and the server speak over their unix
// SOCK_SEQPACKET connection: the bridge sends records of a kind byte and its
// bytes, so that its stopping travels beside the player's bytes; the server
// sends the game's bytes as they are. The end of the page's input is the end
// of the bridge's sending side.
#include <cstddef>
#include <string>
#include <string_view>

// The largest record either side sends.
constexpr std::size_t bridgeRecordBytes = 1 << 14;

// The first record: the page's address, as websocketd gives it (REMOTE_ADDR).
std::string bridgeAddressRecord(const std::string& address);
// Whether a record read into `bytes` is the address record; sets `address`.
bool takeBridgeAddress(const char* bytes, std::size_t size, std::string& address);

// A record of the page's bytes (at most bridgeRecordBytes - 1), and the
// record that says the bridge is stopping.
std::string bridgeDataRecord(std::string_view bytes);
std::string bridgeStopRecord();

// Takes the kind byte off a record read into `bytes`, moving its bytes to the
// front. Returns their count; -1, with `stopped` set, for a stop record, and
// -1 for an empty or unknown record, which carries nothing.
long takeBridgeRecord(char* bytes, std::size_t size, bool& stopped);
