#include "pages/page_fields.h"

#include <algorithm>
#include <string_view>

namespace {

// Whether an item from top to bottom (exclusive) shares the row of a text at y.
bool OnRow(int top, int bottom, int y) {
    return top < y + kRowHeight && bottom > y;
}

// The nearest start after x of an item of `list` on the row at y, or `limit`.
int NextStart(const DrawList& list, int x, int y, int limit) {
    for (const DrawList::Op& op : list.Ops()) {
        if (op.isLine) {
            const int start = std::min(op.x, op.x2);
            if (start > x && start < limit &&
                OnRow(std::min(op.y, op.y2), std::max(op.y, op.y2) + 1, y)) {
                limit = start;
            }
            continue;
        }
        if (!OnRow(op.y, op.y + kRowHeight, y)) {
            continue;
        }
        if (op.font != win::Font::Fixed) {
            if (op.x > x && op.x < limit) {
                limit = op.x;
            }
            continue;
        }
        // A fixed-font text begins again at each of its words: the blanks
        // inside a label ("Mode (               ):") are room for a value.
        const std::string_view text = list.TextOf(op);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool wordStart = text[i] != ' ' && (i == 0 || text[i - 1] == ' ');
            const int start = op.x + kFixedAdvance * static_cast<int>(i);
            if (wordStart && start > x) {
                limit = std::min(limit, start);
                break;
            }
        }
    }
    return limit;
}

} // namespace

void AssignFields(DrawList& values, const DrawList& labels) {
    for (DrawList::Op& op : values.Ops()) {
        if (op.isLine || op.font == win::Font::Fixed) {
            continue;
        }
        const int right = NextStart(labels, op.x, op.y, kLayoutWidth);
        op.fieldRight = NextStart(values, op.x, op.y, right);
    }
}
