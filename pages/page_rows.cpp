/*
 * Turns the pages' layout tables into draw-list entries, row by row in table order, keeping no
 * state between calls. Values are read from the record passed in, through a row's own function or
 * a block's member pointer.
 */
#include "pages/page_rows.h"

#include <cstring>

void DrawLabelRows(DrawList& dc, std::span<const LabelRow> rows) {
    for (const LabelRow& row : rows) {
        dc.Text(row.x, row.y, row.text);
    }
}

void DrawValueRows(DrawList& dc, const DecodedTelemetry& d, std::span<const ValueRow> rows) {
    for (const ValueRow& row : rows) {
        dc.Format(row.x, row.y, row.format, {row.value(d)});
    }
}

void DrawRules(DrawList& dc, std::span<const Rule> rules) {
    for (const Rule& r : rules) {
        dc.Line(r.x1, r.y1, r.x2, r.y2);
    }
}

void DrawBitBlockNames(DrawList& dc, std::span<const BitBlock> blocks) {
    for (const BitBlock& block : blocks) {
        for (int bit = 0; bit < 8; ++bit) {
            dc.Text(block.nameX, block.firstRow + 15 * bit, block.names[bit]);
        }
    }
}

void DrawBitBlockValues(DrawList& dc, const DecodedTelemetry& d, std::span<const BitBlock> blocks) {
    for (const BitBlock& block : blocks) {
        for (int bit = 0; bit < 8; ++bit) {
            // Bit 7, for example, tests mask 0x80 and lands 105 pixels below firstRow, level with
            // its name.
            DrawTrueFalse(dc, d.*block.byte, 1u << bit, block.valueX, block.firstRow + 15 * bit);
        }
    }
}

int Fahrenheit(int celsius) {
    // The cast drops the fraction, so the added 0.5 rounds positive results: 21 C gives 69.8 + 0.5
    // = 70.3, shown as 70.
    return static_cast<int>(celsius * 1.8 + 32.0 + 0.5);
}
