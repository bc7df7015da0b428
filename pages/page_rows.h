// Layout rows of the pages: labels and values at fixed client-area pixels,
// written as tables so that each page reads like its layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pages/draw_helpers.h"
#include "pages/draw_list.h"
#include "pages/page_format.h"
#include "telemetry/decoded_telemetry.h"

struct LabelRow {
    int x;
    int y;
    const char* text;
};

// A line drawn from (x1, y1) to (x2, y2): the rules of a table.
struct Rule {
    int x1, y1, x2, y2;
};

// One byte of the record shown bit by bit: bit n's name at (nameX, firstRow +
// 15 n) and its "True"/"False" at valueX on the same row.
struct BitBlock {
    std::uint8_t DecodedTelemetry::*byte;
    int nameX;
    int valueX;
    int firstRow;
    const char* names[8]; // bits 0 to 7
};

// What a value row shows, taken from the decoded record.
using ValueOf = FormatArg (*)(const DecodedTelemetry&);

struct ValueRow {
    int x;
    int y;
    const char* format;
    ValueOf value;
};

// Draws each label with its full length, in the list's current font.
void DrawLabelRows(DrawList& dc, std::span<const LabelRow> rows);
// Draws each value with its format, in table order.
void DrawValueRows(DrawList& dc, const DecodedTelemetry& d, std::span<const ValueRow> rows);
// Draws each rule, in table order.
void DrawRules(DrawList& dc, std::span<const Rule> rules);
// Draws the bit names of each block, then the bits' values of each block.
void DrawBitBlockNames(DrawList& dc, std::span<const BitBlock> blocks);
void DrawBitBlockValues(DrawList& dc, const DecodedTelemetry& d, std::span<const BitBlock> blocks);

// A field of the record as it stands.
template <auto Member> FormatArg Field(const DecodedTelemetry& d) {
    return d.*Member;
}
// Element i of an array field (the mode arrays, indexed from 1).
template <auto Member, std::size_t I> FormatArg FieldAt(const DecodedTelemetry& d) {
    return (d.*Member)[I];
}
// An integer field shown as a real number.
template <auto Member> FormatArg AsReal(const DecodedTelemetry& d) {
    return static_cast<double>(d.*Member);
}
// "True   " or "False  " for one bit of a flag byte.
template <auto Member, unsigned Mask> FormatArg TrueFalseOf(const DecodedTelemetry& d) {
    return TrueFalseText(d.*Member, Mask);
}

// A stored Celsius temperature in Fahrenheit: (C x 1.8 + 32.0 + 0.5),
// truncated toward zero.
int Fahrenheit(int celsius);
template <auto Member> FormatArg FahrenheitOf(const DecodedTelemetry& d) {
    return Fahrenheit(d.*Member);
}
