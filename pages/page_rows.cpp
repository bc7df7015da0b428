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

int Fahrenheit(int celsius) {
    return static_cast<int>(celsius * 1.8 + 32.0 + 0.5);
}
