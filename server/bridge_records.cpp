/*
 * Frames the bridge's records as one kind byte followed by the bytes they carry, and unframes them
 * on the server's side.
 */
#include "bridge_records.h"

#include <cstring>

namespace {
constexpr char dataKind = 'd';
constexpr char stopKind = 's';
constexpr char addressKind = 'a';
}  // namespace

std::string bridgeAddressRecord(const std::string& address) { return addressKind + address; }

bool takeBridgeAddress(const char* bytes, std::size_t size, std::string& address) {
    if (size == 0 || bytes[0] != addressKind) {
        return false;
    }
    address.assign(bytes + 1, size - 1);
    return true;
}

std::string bridgeDataRecord(std::string_view bytes) { return dataKind + std::string(bytes); }

std::string bridgeStopRecord() { return std::string(1, stopKind); }

// The stop kind is checked before the data kind. A data record with no bytes (size 1) also returns
// -1 but leaves stopped alone. For "dhi", size 3, the bytes become "hi" and 2 is returned.
long takeBridgeRecord(char* bytes, std::size_t size, bool& stopped) {
    if (size == 0) {
        return -1;
    }
    if (bytes[0] == stopKind) {
        stopped = true;
        return -1;
    }
    if (bytes[0] != dataKind || size == 1) {
        return -1;
    }
    std::memmove(bytes, bytes + 1, size - 1);
    return static_cast<long>(size - 1);
}
