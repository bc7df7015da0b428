/*
 * Finds menus, strings, dialogs and pictures by id in a module's constant tables, and builds live
 * menus from their templates. Each lookup scans its table in order, so the first of two entries
 * with the same id wins. A null instance finds nothing; it does not stand for the current module,
 * which GetModuleInstance gives. Dialog and picture lookups return pointers into the module's own
 * tables, so those must outlive the use.
 */
#include "platform/resource.h"

#include <algorithm>
#include <cstring>

#include "platform/menu.h"

namespace win {

namespace {
const ResourceModule emptyModule{};
HINSTANCE moduleInstance = &emptyModule;
} // namespace

HINSTANCE GetModuleInstance() {
    return moduleInstance;
}

void SetModuleInstance(HINSTANCE instance) {
    // Null puts the empty module back, so GetModuleInstance never returns null.
    moduleInstance = instance != nullptr ? instance : &emptyModule;
}

int LoadString(HINSTANCE instance, UINT id, char* buffer, int size) {
    if (instance == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    for (const StringResource& s : instance->strings) {
        if (s.id == id) {
            // With size 5, "Hello" gives n = 4: "Hell" is copied and the NUL lands in buffer[4],
            // the last byte.
            const int n = static_cast<int>(std::min<std::size_t>(std::strlen(s.text), size - 1));
            std::memcpy(buffer, s.text, n);
            buffer[n] = '\0';
            return n;
        }
    }
    buffer[0] = '\0';
    return 0;
}

HMENU LoadMenu(HINSTANCE instance, int id) {
    if (instance == nullptr) {
        return nullptr;
    }
    for (const MenuResource& m : instance->menus) {
        if (m.id != id) {
            continue;
        }
        HMENU bar = CreateMenu();
        HMENU popup = nullptr;
        for (const MenuItemTemplate& item : m.items) {
            if (item.depth == 0) {
                // A bar item without MF_POPUP resets popup, so depth-1 items after it are skipped
                // instead of joining the previous popup.
                popup = (item.flags & MF_POPUP) ? CreateMenu() : nullptr;
                AppendMenu(bar, item.flags, popup != nullptr ? 0 : item.id, item.text, popup);
            } else if (popup != nullptr) {
                AppendMenu(popup, item.flags, item.id, item.text);
            }
        }
        return bar;
    }
    return nullptr;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id) {
    if (instance == nullptr) {
        return nullptr;
    }
    for (const DialogTemplate& d : instance->dialogs) {
        if (d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

namespace {

const BitmapResource* FindIn(std::span<const BitmapResource> list, int id) {
    for (const BitmapResource& b : list) {
        if (b.id == id) {
            return &b;
        }
    }
    return nullptr;
}

} // namespace

const BitmapResource* FindBitmap(HINSTANCE instance, int id) {
    return instance == nullptr ? nullptr : FindIn(instance->bitmaps, id);
}

const BitmapResource* FindIcon(HINSTANCE instance, int id) {
    return instance == nullptr ? nullptr : FindIn(instance->icons, id);
}

int BitmapPixel(const BitmapResource& bitmap, int x, int y) {
    if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height ||
        static_cast<std::size_t>(y) >= bitmap.rows.size()) {
        return -1;
    }
    const char* row = bitmap.rows[static_cast<std::size_t>(y)];
    // A row string may be shorter than width. Stepping up to x stops at its NUL, so row[x] is
    // never read past the end.
    for (int i = 0; i < x; ++i) {
        if (row[i] == '\0') {
            return -1;
        }
    }
    const char c = row[x];
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        // 'C' gives 2 + 10 = 12; lowercase digits fall through to -1.
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace win
