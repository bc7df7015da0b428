// Flags and Port Status: 32 bits each, one block per byte, bit n at the
// block's first row + 15 n.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "pages/flags_page.h"
#include "pages/port_status_page.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::TextAt;
using Point = std::pair<int, int>;

// Shared by both pages: the bytes are special flags 1 to 4 on one and ports A to D on the other,
// in the order of the blocks passed to CheckBits.
struct BitCase {
    const char* name;
    std::uint8_t bytes[4];
    // The places expected to read True; the remaining ones of the 32 must read False.
    std::set<Point> trueAt;
};

// Checks that exactly the points of trueAt read "True   " among the 32 value
// places of the four blocks.
void CheckBits(const DrawList& list, const BitCase& c, const Point (&blocks)[4]) {
    // The number of operations is checked as well as the places, so a text drawn twice or outside
    // the four blocks fails too.
    EXPECT_EQ(list.Ops().size(), 32u) << c.name;
    for (const Point& block : blocks) {
        for (int bit = 0; bit < 8; ++bit) {
            const Point at{block.first, block.second + 15 * bit};
            const char* expected = c.trueAt.count(at) ? "True   " : "False  ";
            EXPECT_EQ(TextAt(list, at.first, at.second), expected)
                << c.name << " at " << at.first << "," << at.second;
        }
    }
}

// The row follows from the bit number: 0x40 in flag 1 is bit 6, at 80 + 15 * 6 = 170, and 0x81 in
// flag 4 sets bits 0 and 7, at 235 and 235 + 105 = 340. The blocks run down the left column first,
// so flag 3 is at the top right.
TEST(FlagValues, EachBitBesideItsName) {
    const Point blocks[4] = {{230, 80}, {230, 235}, {580, 80}, {580, 235}};
    const BitCase cases[] = {
        {"all clear", {0, 0, 0, 0}, {}},
        {"brown-out", {0x40, 0, 0, 0}, {{230, 170}}},
        {"tracking and completion", {0, 0, 0, 0x81}, {{580, 235}, {580, 340}}},
        {"a spare bit is a bit like any other", {0x80, 0, 0x02, 0}, {{230, 185}, {580, 95}}},
        {"flag 2 bit 0", {0, 0x01, 0, 0}, {{230, 235}}},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d;
        d.specialFlag1 = c.bytes[0];
        d.specialFlag2 = c.bytes[1];
        d.specialFlag3 = c.bytes[2];
        d.specialFlag4 = c.bytes[3];
        DrawList list;
        DrawFlagValues(list, d);
        CheckBits(list, c, blocks);
    }
}

// The four titles come first in the list, so index 3 is the last title and index 4 the first name.
// The names share their rows with the values: flag 4 starts at y 235 in both tests.
TEST(FlagLabels, TitlesThenNamesBlockByBlock) {
    DrawList list;
    PaintFlagLabels(list);
    ASSERT_EQ(list.Ops().size(), 4u + 32u);
    EXPECT_EQ(TextAt(list, 400, 215), "<< Special Flag 4 >>");
    EXPECT_EQ(list.TextOf(list.Ops()[3]), "<< Special Flag 4 >>");
    EXPECT_EQ(list.TextOf(list.Ops()[4]), "Temp Compensation Enabled..:");
    EXPECT_EQ(TextAt(list, 0, 170), "BrownOut Now In Progress...:");
    EXPECT_EQ(TextAt(list, 350, 235), "AmpHr Tracking Modes 1,2,3.:");
    EXPECT_EQ(TextAt(list, 350, 340), "Completion Mode Encountered:");
    for (std::size_t i = 4; i < list.Ops().size(); ++i) {
        // The names are filled with dots to one width, 28 characters, so that their colons line up
        // in the fixed font.
        EXPECT_EQ(list.TextOf(list.Ops()[i]).size(), 28u);
    }
}

// Port B bit 3 lands at 195 + 45 = 240 and port C bit 5 at 60 + 75 = 135. Two ports set in one
// case would show up a mix-up between the columns.
TEST(PortValues, EachBitBesideItsLabel) {
    const Point blocks[4] = {{190, 60}, {190, 195}, {540, 60}, {540, 195}};
    // The 32 value places, for the case in which no bit is clear.
    std::set<Point> all;
    for (const Point& block : blocks) {
        for (int bit = 0; bit < 8; ++bit) {
            all.insert({block.first, block.second + 15 * bit});
        }
    }
    const BitCase cases[] = {
        {"port A bit 0", {0x01, 0, 0, 0}, {{190, 60}}},
        {"port D bit 7", {0, 0, 0, 0x80}, {{540, 300}}},
        {"port B bit 3 and port C bit 5", {0, 0x08, 0x20, 0}, {{190, 240}, {540, 135}}},
        {"all ports 0xFF", {0xFF, 0xFF, 0xFF, 0xFF}, all},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d;
        d.portA = c.bytes[0];
        d.portB = c.bytes[1];
        d.portC = c.bytes[2];
        d.portD = c.bytes[3];
        DrawList list;
        DrawPortValues(list, d);
        CheckBits(list, c, blocks);
    }
}

// The first and last labels pin the order of drawing, the two lookups the places. Bit 7 of port D
// is at 195 + 105 = 300, the row its value uses.
TEST(PortLabels, ThirtyTwoLabelsInPortOrder) {
    DrawList list;
    PaintPortLabels(list);
    ASSERT_EQ(list.Ops().size(), 32u);
    EXPECT_EQ(list.TextOf(list.Ops()[0]), "Port A, Bit 0.........:");
    EXPECT_EQ(list.TextOf(list.Ops()[31]), "Port D, Bit 7.........:");
    EXPECT_EQ(TextAt(list, 0, 195), "Port B, Bit 0.........:");
    EXPECT_EQ(TextAt(list, 350, 300), "Port D, Bit 7.........:");
}

} // namespace
