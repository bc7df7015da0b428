// The check shared by the painter targets: every value text stays within its
// field.
//
// A value's field runs from its x to the nearest label or value that starts
// to its right on a row it overlaps, or to the 640-pixel edge. Its text up to
// the trailing blanks (which only wipe out a longer old value and are covered
// by what follows) must end inside: fixed-font texts advance 8 pixels a
// character, proportional ones 7, the widest advance at which the 17-character
// mode name still falls inside its parentheses in the header.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pages/draw_list.h"

namespace fuzzcheck {

inline constexpr int kClientWidth = 640;
inline constexpr int kRowHeight = 15;

inline int Advance(win::Font font) {
    return font == win::Font::Fixed ? 8 : 7;
}

inline std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Aborts, naming the page and the text, at the first value out of its field.
inline void CheckFields(int page, const DrawList& labels, const DrawList& values) {
    // Every text, by its y, so that the texts on the rows a value overlaps are
    // found without a look at every other one.
    static std::vector<const DrawList::Op*> items;
    items.clear();
    for (const DrawList* list : {&labels, &values}) {
        for (const DrawList::Op& op : list->Ops()) {
            if (!op.isLine) {
                items.push_back(&op);
            }
        }
    }
    const auto byY = [](const DrawList::Op* a, const DrawList::Op* b) { return a->y < b->y; };
    std::sort(items.begin(), items.end(), byY);
    for (const DrawList::Op& op : values.Ops()) {
        if (op.isLine) {
            continue;
        }
        const std::string_view text = values.TextOf(op);
        int limit = kClientWidth;
        DrawList::Op above;
        above.y = op.y - kRowHeight + 1;
        for (auto it = std::lower_bound(items.begin(), items.end(), &above, byY);
             it != items.end() && (*it)->y < op.y + kRowHeight; ++it) {
            if ((*it)->x > op.x) {
                limit = std::min(limit, (*it)->x);
            }
        }
        const int width = static_cast<int>(TrimRight(text).size()) * Advance(op.font);
        if (op.x < 0 || op.x + width > limit) {
            std::fprintf(stderr, "page %d: \"%.*s\" at (%d, %d) runs past x = %d\n", page,
                         static_cast<int>(text.size()), text.data(), op.x, op.y, limit);
            std::abort();
        }
    }
}

} // namespace fuzzcheck
