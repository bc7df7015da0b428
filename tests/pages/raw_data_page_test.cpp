// Raw Data: the 29 x 9 grid of offsets and frame bytes.
#include <gtest/gtest.h>

#include <string>

#include "pages/page_dispatch.h"
#include "pages/raw_data_page.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::frameWith;
using pagetest::TextAt;

// The grid fills column by column: column is offset / 29 and row is offset % 29, with labels at
// (72 * column, 15 * row) and values 30 pixels further right. Offset 255 is column 8, row 23, so
// its label is at (576, 345) and its value at (606, 345).
TEST(RawData, GridCornersOfLabelsAndValues) {
    DrawList labels;
    PaintRawLabels(labels);
    DrawList values;
    // Bytes 0 to 2 are the header that frameWith supplies, and bytes not named stay zero.
    const TelemetryFrame frame = frameWith({{28, 7}, {29, 100}, {255, 255}});
    DrawRawValues(values, frame);
    struct Case {
        const char* name;
        const DrawList* list;
        int x, y;
        const char* expected;
    } cases[] = {
        {"offset 0", &labels, 0, 0, "  0= "},
        {"offset 28, bottom of the first column", &labels, 0, 420, " 28= "},
        {"offset 29, top of the second column", &labels, 72, 0, " 29= "},
        {"offset 232, top of the last column", &labels, 576, 0, "232= "},
        {"offset 255", &labels, 576, 345, "255= "},
        {"header byte FA", &values, 30, 0, "250"},
        {"header byte F3", &values, 30, 15, "243"},
        {"header byte 20", &values, 30, 30, " 32"},
        {"a zero byte", &values, 30, 45, "  0"},
        {"byte 28", &values, 30, 420, "  7"},
        {"byte 29", &values, 102, 0, "100"},
        {"byte 255", &values, 606, 345, "255"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextAt(*c.list, c.x, c.y), c.expected) << c.name;
    }
    // The grid has 29 * 9 = 261 cells for 256 bytes, so the last five cells of the last column
    // stay empty.
    ASSERT_EQ(labels.Ops().size(), 256u);
    ASSERT_EQ(values.Ops().size(), 256u);
    for (const auto& op : values.Ops()) {
        EXPECT_EQ(op.font, win::Font::Fixed);
        // Each value is padded to three characters, so a new one always covers the old one.
        EXPECT_EQ(values.TextOf(op).size(), 3u);
        EXPECT_FALSE(op.x == 606 && op.y > 345) << "nothing below offset 255";
    }
    for (const auto& op : labels.Ops()) {
        EXPECT_EQ(op.font, win::Font::Fixed);
        EXPECT_LE(op.y, 420);
    }
}

TEST(RawData, DrawsTheFrameHandedOnWithoutTheHeaderAndWithoutTheGate) {
    pagetest::MainWindow window;
    // With the flag at 0 the other pages would draw no values, so the 256 texts below show that
    // this page ignores the gate.
    ASSERT_EQ(window.info().fConnected, 0);
    const TelemetryFrame frame = frameWith({{100, 42}});
    EXPECT_EQ(UpdatePageValues(window.hwnd(), IDM_RAW_DATA_PAGE, frame, 256), 1);
    ASSERT_EQ(window.ops().size(), 256u);
    // 100 = 3 * 29 + 13, so the byte is in column 3, row 13, at (246, 195).
    EXPECT_EQ(TextAt(window.ops(), 3 * 72 + 30, (100 - 87) * 15), " 42");
    EXPECT_FALSE(TextAt(window.ops(), 190, 0).has_value()) << "no header values";
}

} // namespace
