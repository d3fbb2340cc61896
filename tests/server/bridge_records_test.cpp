/*
 * Checks how the server reads the bridge's records. takeBridgeRecord gives a data record's byte
 * count, and -1 for a stop or anything else, setting stopped only for a stop. A data record
 * carries any bytes, a stop record or a NUL among them, as plain bytes. takeBridgeAddress accepts
 * only an address record.
 */
#include "bridge_records.h"

#include <gtest/gtest.h>

namespace {

// What the server reads of a record the bridge sent.
struct Taken {
    long count;
    std::string bytes;
    bool stopped;
};

// The bytes are read from the front of the buffer after the call. For the cases to pass,
// takeBridgeRecord must leave a data record's bytes there.
Taken take(std::string record) {
    Taken taken{0, "", false};
    taken.count = takeBridgeRecord(record.data(), record.size(), taken.stopped);
    if (taken.count > 0) {
        taken.bytes = record.substr(0, static_cast<size_t>(taken.count));
    }
    return taken;
}

TEST(BridgeRecords, DataAndStopTravelApartFromThePagesBytes) {
    struct Case {
        const char* what;
        std::string record;
        long count;
        std::string bytes;
        bool stopped;
    } cases[] = {
        {"a page's bytes", bridgeDataRecord("dir\n"), 4, "dir\n", false},
        {"bytes that look like a stop", bridgeDataRecord(bridgeStopRecord()), 1, bridgeStopRecord(), false},
        {"bytes with a NUL", bridgeDataRecord(std::string("a\0b", 3)), 3, std::string("a\0b", 3), false},
        {"a stop", bridgeStopRecord(), -1, "", true},
        {"an empty data record", bridgeDataRecord(""), -1, "", false},
        {"an empty record", "", -1, "", false},
        {"an unknown kind", "x123", -1, "", false},
        {"an address where bytes go", bridgeAddressRecord("192.0.2.1"), -1, "", false},
    };
    for (const Case& each : cases) {
        Taken taken = take(each.record);
        EXPECT_EQ(taken.count, each.count) << each.what;
        EXPECT_EQ(taken.bytes, each.bytes) << each.what;
        EXPECT_EQ(taken.stopped, each.stopped) << each.what;
    }
}

TEST(BridgeRecords, TheFirstRecordNamesThePagesAddress) {
    std::string address;
    std::string record = bridgeAddressRecord("2001:db8::7");
    ASSERT_TRUE(takeBridgeAddress(record.data(), record.size(), address));
    EXPECT_EQ(address, "2001:db8::7");
    // Data holding an address, a stop and an empty record are each refused where the address
    // belongs.
    for (const std::string& other : {bridgeDataRecord("192.0.2.1"), bridgeStopRecord(), std::string()}) {
        EXPECT_FALSE(takeBridgeAddress(other.data(), other.size(), address)) << other;
    }
}

}  // namespace
