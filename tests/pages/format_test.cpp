// The formatting rule of the pages and the shared drawing helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pages/draw_helpers.h"
#include "pages/page_format.h"
#include "pages/page_rows.h"
#include "platform/gdi.h"
#include "tests/pages/page_test_support.h"

namespace {

// Checks the text rules that page drawing builds on: printf-like formatting with 16-bit integers,
// comma grouping, record counts, True/False texts and Celsius to Fahrenheit conversion. Most tests
// walk a table of inputs and exact expected texts, trailing blanks included. This helper builds
// its string from the returned length, so a wrong count fails as well as a wrong text. The drawing
// helpers are checked through a DrawList or through the operations a test window records.
std::string Format(const char* format, std::initializer_list<FormatArg> args) {
    char buffer[128];
    const std::size_t n = FormatText(buffer, sizeof buffer, format, args);
    return std::string(buffer, n);
}

// Integers are cut to 16 bits and the conversion then decides the sign: 0x12345 keeps 0x2345,
// which is 9029, and 40000 under %d becomes 40000 - 65536 = -25536. Only the %lu case keeps all 32
// bits.
TEST(FormatText, IntegersAreSixteenBitWordsUnlessLong) {
    struct Case {
        const char* name;
        const char* format;
        FormatArg arg;
        const char* expected;
    } cases[] = {
        {"word 0xFFFF shown signed", "%-3d     ", std::uint16_t{0xFFFF}, "-1      "},
        {"word 0x8000 shown signed", "%-3d  ", std::uint16_t{0x8000}, "-32768  "},
        {"wake-up minutes past 32767", "%-5d Mins    ", std::uint16_t{40000}, "-25536 Mins    "},
        {"a wider int is cut to 16 bits", "%d", 0x12345, "9029"},
        {"signed word shown unsigned", "%u", std::int16_t{-1}, "65535"},
        {"unsigned with two blanks", "%u  ", std::uint16_t{100}, "100  "},
        {"hex of the low 16 bits", "0x%02X - ", 0x10046, "0x46 - "},
        {"long keeps 32 bits", "%lu", std::uint32_t{4294967295u}, "4294967295"},
        {"percent after a number", "%-3u%%        ", 80, "80 %        "},
        {"real with zero padding", "%03.2f  ", 408.0, "408.00  "},
        {"real taken from an integer", "%-3.2f  ", std::uint16_t{408}, "408.00  "},
        {"text", "%s", "Charging", "Charging"},
        {"character", "%1c", 'A', "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.format, {c.arg}), c.expected) << c.name;
    }
}

TEST(FormatText, SeveralArgumentsMissingArgumentsAndSmallBuffers) {
    EXPECT_EQ(Format("%02u:%02u:%02u  ", {1, 2, 3}), "01:02:03  ");
    // A conversion without an argument produces nothing, while the literal text before it stays.
    EXPECT_EQ(Format("%d and %d", {7}), "7 and ");
    EXPECT_EQ(Format("100%% %q", {}), "100% %q");
    char small[5];
    // Five bytes hold four characters and the terminator, and the result counts what was written,
    // not the eight characters the format asked for.
    EXPECT_EQ(FormatText(small, sizeof small, "%-8.8s", {"ABCDEFGH"}), 4u);
    EXPECT_STREQ(small, "ABCD");
}

TEST(GroupedNumbers, CommaBetweenGroupsOfThreeDigits) {
    struct Case {
        std::uint32_t n;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {999999, "999,999"},
        {1234567, "1,234,567"},
        {100000000, "100,000,000"},
        {4294967295u, "4,294,967,295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatGroupedNumber(c.n), c.expected) << c.n;
    }
}

// The count is last - first + 1, so 10..1009 gives 1,000. A first record of 0 means that there are
// none, whatever the last one is.
TEST(GroupedNumbers, RecordCountsFromFirstToLastInclusive) {
    struct Case {
        std::uint32_t first;
        std::uint32_t last;
        const char* expected;
    } cases[] = {
        {0, 50, "0"},        // no records of the mode
        {7, 7, "1"},         // one record
        {10, 1009, "1,000"}, // inclusive count, grouped
        {1, 4294967295u, "4,294,967,295"},
        {2, 7, "6"},
    };
    for (const auto& c : cases) {
        DrawList list;
        DrawRecordCount(list, c.first, c.last, 450, 65);
        EXPECT_EQ(pagetest::TextAt(list, 450, 65), c.expected) << c.first << ".." << c.last;
    }
}

TEST(GroupedNumbers, DeviceContextVersionsDrawInTheSelectedFont) {
    pagetest::MainWindow window;
    win::HDC hdc = win::GetDC(window.hwnd());
    ASSERT_NE(hdc, nullptr);
    // Drawn before any font is selected, so the recorded font must be the context's default,
    // System.
    DrawGroupedNumber(hdc, 1000, 190, 175);
    win::SelectObject(hdc, win::GetStockObject(win::SYSTEM_FIXED_FONT));
    DrawRecordCount(hdc, 2, 7, 450, 65);
    DrawTrueFalse(hdc, 0x40, 0x40, 220, 270);
    win::ReleaseDC(window.hwnd(), hdc);
    const auto& ops = window.ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].text, "1,000");
    EXPECT_EQ(ops[0].font, win::Font::System);
    EXPECT_EQ(ops[1].text, "6");
    EXPECT_EQ(ops[1].font, win::Font::Fixed);
    EXPECT_EQ(ops[2].text, "True   ");
}

// One set bit under the mask is enough: 0x03 & 0x06 leaves 0x02, which is True. Both texts fill
// seven characters, so either one covers the other when redrawn.
TEST(TrueFalse, SevenCharactersByTheMaskedBits) {
    struct Case {
        unsigned value;
        unsigned mask;
        const char* expected;
    } cases[] = {
        {0x40, 0x40, "True   "}, {0xBF, 0x40, "False  "}, {0x81, 0x80, "True   "},
        {0x00, 0xFF, "False  "}, {0x03, 0x06, "True   "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrueFalseText(c.value, c.mask), std::string(c.expected)) << c.value;
    }
}

TEST(Fahrenheit, AddsHalfAndTruncatesTowardZero) {
    struct Case {
        int celsius;
        int fahrenheit;
    } cases[] = {
        {-27, -16}, // -16.1, not -17
        {-28, -17}, // -17.9
        {0, 32},    // 32.5
        {19, 66},   // 66.7
        {93, 199},  // 199.9
        {-18, 0},   // 0.1
        {-19, -1},  // -1.7, not -2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fahrenheit(c.celsius), c.fahrenheit) << c.celsius;
    }
}

} // namespace
