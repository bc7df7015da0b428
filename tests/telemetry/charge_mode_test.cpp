/*
 * Looks up charge mode codes, known and unknown, and compares each name with its exact text,
 * padding included. Unknown codes share one name, which has the same 17 characters, so callers can
 * rely on a fixed width.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "telemetry/charge_mode.h"

namespace {

TEST(ChargeModeName, NamesEveryCodeInSeventeenCharacters) {
    struct Case {
        // Wider than a byte, so that 0x101 can be told from code 1, which has a name.
        unsigned code;
        const char* name;
    };
    const Case cases[] = {
        {0, " Power-Up Delay  "},
        {1, " Constant Current"},
        {2, " Constant Voltage"},
        {3, " Constant Current"},
        {4, " Constant Voltage"},
        {8, " OXLA Fault Mode "},
        {32, " OXLA Complete   "},
        {100, "Trelmoxa Charging"},
        {128, " OXLA Charging   "},
        {254, " Charge Complete "},
        {255, " Fault Was Found!"},
        // Codes without a name, including ones whose low byte has one.
        {5, " Mode Unknown    "},
        {7, " Mode Unknown    "},
        {9, " Mode Unknown    "},
        {33, " Mode Unknown    "},
        {99, " Mode Unknown    "},
        {127, " Mode Unknown    "},
        {253, " Mode Unknown    "},
        {256, " Mode Unknown    "},
        {0x101, " Mode Unknown    "},
        {0xFFFFFFFF, " Mode Unknown    "},
    };
    for (const auto& c : cases) {
        const char* name = ChargeModeName(c.code);
        // std::strlen below needs a real string, so a null name ends the test here.
        ASSERT_NE(name, nullptr) << c.code;
        EXPECT_STREQ(name, c.name) << c.code;
        EXPECT_EQ(std::strlen(name), 17u) << c.code;
    }
}

} // namespace
