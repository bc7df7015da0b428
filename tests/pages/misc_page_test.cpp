// Miscellaneous: formats, 16-bit signs and the brown-out bit.
#include <gtest/gtest.h>

#include "pages/misc_page.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::TextAt;

// Checks the value column and the labels of the Miscellaneous page. Each value case changes one
// field of a new record, draws the whole page and reads one row at x = 220, with trailing blanks
// compared too. The gained error is a 16-bit word shown signed, and the brown-out row depends on
// bit 0x40 alone, so 0xBF reads False.
TEST(MiscValues, Formats) {
    struct Case {
        const char* name;
        void (*set)(DecodedTelemetry&);
        int y;
        const char* expected;
    } cases[] = {
        {"control error", [](DecodedTelemetry& d) { d.setPointMinusMeasured = 5; }, 60, "5       "},
        {"gained error 0xFFFF is -1",
         [](DecodedTelemetry& d) { d.setPointMinusMeasuredGain = 0xFFFF; }, 75, "-1      "},
        {"gained error 0x8000", [](DecodedTelemetry& d) { d.setPointMinusMeasuredGain = 0x8000; },
         75, "-32768     "},
        {"voltage scale", [](DecodedTelemetry& d) { d.voltageScaleFactor = 0.49; }, 105,
         "0.4900  "},
        {"current scale", [](DecodedTelemetry& d) { d.currentScaleFactor = 10.5; }, 120,
         "10.500  "},
        {"brown-out bit set", [](DecodedTelemetry& d) { d.specialFlag1 = 0x40; }, 270, "True   "},
        {"other bits only", [](DecodedTelemetry& d) { d.specialFlag1 = 0xBF; }, 270, "False  "},
        {"brown-out time", [](DecodedTelemetry& d) { d.brownOutElapsedSecs = 255; }, 285,
         "255 secs   "},
        {"recovery time", [](DecodedTelemetry& d) { d.brownOutRecoverySecs = 3; }, 300,
         "3   secs   "},
        {"mode 3 delay counter", [](DecodedTelemetry& d) { d.mode3DelayCounter = 12; }, 330,
         "12   "},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d;
        c.set(d);
        DrawList list;
        DrawMiscValues(list, d);
        // All eight values are drawn whatever their content, so a zero field still overwrites what
        // its row showed before.
        EXPECT_EQ(list.Ops().size(), 8u);
        EXPECT_EQ(TextAt(list, 220, c.y), c.expected) << c.name;
    }
}

// Twenty-seven characters of 8 pixels end at 216, which keeps the labels clear of the values at x
// = 220.
TEST(MiscLabels, EightLabelsOf27Characters) {
    DrawList list;
    PaintMiscLabels(list);
    ASSERT_EQ(list.Ops().size(), 8u);
    for (const auto& op : list.Ops()) {
        EXPECT_EQ(op.x, 0);
        EXPECT_EQ(op.font, win::Font::Fixed);
        EXPECT_EQ(list.TextOf(op).size(), 27u) << list.TextOf(op);
    }
    EXPECT_EQ(TextAt(list, 0, 270), "BrownOut Now In-Progress..:");
}

} // namespace
