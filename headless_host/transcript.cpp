/*
 * Turns the state of windows, menus, dialogs and pending requests into JSON, one object a line on
 * one output stream. Each writer gathers its data with the helpers below, builds an object and
 * hands its text to Write. The title and the menu each have a dirty flag and a copy of the text
 * last written: WriteChanges writes only when the flag is set and the text differs from the copy.
 * WriteTitle and WriteMenu write regardless, but bring the copy and the flag up to date, so the
 * same state is not reported a second time.
 */
#include "headless_host/transcript.h"

#include "headless_host/json_line.h"
#include "headless_host/script.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace win {

namespace {

// Walks depth first, so items come out in menu order. `popup` is the text of the nearest popup
// only: an item two levels down carries the inner popup's text, not a path. The results point at
// the menu's own entries, so they hold only while those entries stay where they are.
void CollectItems(HMENU menu, const std::string& popup, std::vector<MenuItemFound>& items) {
    if (menu == nullptr) {
        return;
    }
    for (const MenuEntry& e : menu->entries) {
        if (e.flags & MF_SEPARATOR) {
            continue;
        }
        if (e.flags & MF_POPUP) {
            CollectItems(e.popup, e.text, items);
        } else {
            items.push_back({&e, popup});
        }
    }
}

// The icon is one value spread over several bits, so it is masked and compared as a whole. Testing
// single bits would go wrong: MB_ICONEXCLAMATION (0x30) contains the bits of both MB_ICONHAND
// (0x10) and MB_ICONQUESTION (0x20).
const char* IconName(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return "hand";
    case MB_ICONQUESTION:
        return "question";
    case MB_ICONEXCLAMATION:
        return "exclamation";
    case MB_ICONASTERISK:
        return "asterisk";
    default:
        return "";
    }
}

const char* ControlKindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton:
        return "button";
    case ControlKind::DefPushButton:
        return "default button";
    case ControlKind::Static:
        return "static";
    case ControlKind::GroupBox:
        return "group box";
    case ControlKind::ComboBox:
        return "combo box";
    case ControlKind::Edit:
        return "edit";
    case ControlKind::Icon:
        return "icon";
    case ControlKind::Frame:
        return "frame";
    case ControlKind::BlackRect:
        return "black rectangle";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a kind added later. This return is left for values outside the list.
    return "";
}

// Removes spaces only, from the end only; a row of nothing but spaces becomes an empty string.
std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// x2 and y2 mean different things by kind: the end point of a line, but the width and height of a
// bitmap. A bitmap operation without a bitmap is written with the id 0.
std::string OpJson(const DrawOp& op) {
    JsonObject o;
    switch (op.kind) {
    case DrawOp::Kind::Text:
        o.Str("op", "text").Int("x", op.x).Int("y", op.y);
        o.Str("font", op.font == Font::Fixed ? "fixed" : "system").Str("text", op.text);
        break;
    case DrawOp::Kind::Line:
        o.Str("op", "line").Int("x", op.x).Int("y", op.y).Int("x2", op.x2).Int("y2", op.y2);
        break;
    case DrawOp::Kind::Bitmap:
        o.Str("op", "bitmap").Int("x", op.x).Int("y", op.y).Int("width", op.x2);
        o.Int("height", op.y2).Int("bitmap", op.bitmap != nullptr ? op.bitmap->id : 0);
        o.Int("srcX", op.srcX).Int("srcY", op.srcY);
        break;
    }
    return o.Text();
}

std::string MenuJson(HWND hwnd) {
    HMENU menu = GetMenu(hwnd);
    const std::vector<MenuItemFound> items = MenuItems(menu);
    std::vector<std::string> out;
    for (const MenuItemFound& item : items) {
        // The state is looked up by command id, not by position, so two items sharing an id are
        // reported with the same state. Grayed and disabled are separate bits and are written
        // separately.
        const int state = GetMenuState(menu, item.entry->id, MF_BYCOMMAND);
        out.push_back(JsonObject()
                          .Str("menu", item.popup)
                          .Int("id", item.entry->id)
                          .Str("text", item.entry->text)
                          .Bool("grayed", (state & MF_GRAYED) != 0)
                          .Bool("disabled", (state & MF_DISABLED) != 0)
                          .Bool("checked", (state & MF_CHECKED) != 0)
                          .Text());
    }
    return JsonArray(out);
}

// Reads the live controls rather than the template, so texts, enabling and selections are those of
// the moment. The template supplies only the dialog's id, 0 when there is none.
std::string DialogJson(HWND dlg) {
    const DialogTemplate* tmpl = GetDialogTemplate(dlg);
    std::vector<std::string> controls;
    for (HWND c : DlgControls(dlg)) {
        JsonObject o;
        o.Int("id", c->controlId);
        o.Str("kind", c->item != nullptr ? ControlKindName(c->item->kind) : "");
        o.Str("text", c->title);
        o.Bool("enabled", IsWindowEnabled(c) != 0);
        // Tests the control's own show state; whether the dialog around it is shown plays no part.
        o.Bool("visible", c->showState != SW_HIDE);
        if (c->item != nullptr && c->item->kind == ControlKind::ComboBox) {
            o.Raw("items", JsonStrings(c->listItems));
            o.Int("selection", c->listSelection);
        }
        controls.push_back(o.Text());
    }
    return JsonObject()
        .Str("event", "dialog")
        .Int("id", tmpl != nullptr ? tmpl->id : 0)
        .Str("caption", dlg->title)
        .Raw("controls", JsonArray(controls))
        .Text();
}

} // namespace

std::vector<MenuItemFound> MenuItems(HMENU menu) {
    std::vector<MenuItemFound> items;
    CollectItems(menu, "", items);
    return items;
}

// Only the bits under MB_TYPEMASK choose the buttons, so icon bits do not matter: MB_YESNOCANCEL |
// MB_ICONQUESTION gives Yes, No and Cancel. MB_OK has no case of its own and falls to the default,
// as does a type not listed.
std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

std::string ButtonList(UINT type) {
    std::vector<std::string> names;
    for (int b : MessageBoxButtons(type)) {
        names.emplace_back(ButtonName(b));
    }
    return JsonStrings(names);
}

// Flushes after each line, so a reader can follow the run as it happens and finished lines are not
// left in the stream's buffer if the program ends abruptly.
void Transcript::Write(const std::string& line) {
    out_ << line << '\n' << std::flush;
}

// Without a window the flags stay set, so the change is still reported by a later call that has
// one.
void Transcript::WriteChanges(HWND main) {
    if (!IsWindow(main)) {
        return;
    }
    // The flag is cleared even when the text turns out the same: a title that goes from A to B and
    // back to A between two calls writes nothing. The copy starts empty, so an empty first title
    // is not reported either.
    if (titleDirty_) {
        titleDirty_ = false;
        if (main->title != lastTitle_) {
            lastTitle_ = main->title;
            Write(JsonObject().Str("event", "title").Str("text", lastTitle_).Text());
        }
    }
    if (menuDirty_) {
        menuDirty_ = false;
        // The whole JSON text is compared, so a change in an item's text, order, graying or check
        // mark counts as a change.
        std::string menu = MenuJson(main);
        if (menu != lastMenu_) {
            lastMenu_ = std::move(menu);
            Write(JsonObject().Str("event", "menu").Raw("items", lastMenu_).Text());
        }
    }
}

// `main` must be a window here, as its title is read without the test WriteChanges makes.
void Transcript::WriteTitle(HWND main) {
    lastTitle_ = main->title;
    titleDirty_ = false;
    Write(JsonObject().Str("event", "title").Str("text", lastTitle_).Text());
}

void Transcript::WriteMenu(HWND main) {
    lastMenu_ = MenuJson(main);
    menuDirty_ = false;
    Write(JsonObject().Str("event", "menu").Raw("items", lastMenu_).Text());
}

void Transcript::WriteMessageBox(const MessageBoxRequest& request) {
    Write(JsonObject()
              .Str("event", "messagebox")
              .Str("caption", request.caption)
              .Str("text", request.text)
              .Str("icon", IconName(request.type))
              .Raw("buttons", ButtonList(request.type))
              .Text());
}

void Transcript::WriteChooser(const FileChooserRequest& request) {
    std::vector<std::string> filters;
    for (const auto& [description, pattern] : request.filters) {
        // Each filter becomes a nested pair, [description, pattern]; it is added with Raw later
        // because it is JSON already.
        filters.push_back(JsonStrings({description, pattern}));
    }
    Write(JsonObject()
              .Str("event", "chooser")
              .Str("kind", request.save ? "save" : "open")
              .Raw("filters", JsonArray(filters))
              .Int("filterIndex", request.filterIndex)
              .Str("initialDir", request.initialDir)
              .Str("title", request.title)
              .Text());
}

void Transcript::WriteDialog(HWND dlg) {
    Write(DialogJson(dlg));
}

void Transcript::WriteDialogClosed(HWND dlg) {
    const DialogTemplate* tmpl = GetDialogTemplate(dlg);
    Write(JsonObject()
              .Str("event", "dialog closed")
              .Int("id", tmpl != nullptr ? tmpl->id : 0)
              .Str("caption", IsWindow(dlg) ? dlg->title : "")
              .Text());
}

// Blank rows are kept as empty strings, so a row's index in the array is its row on the screen. Of
// the draw operations only lines are listed, each as [x,y,x2,y2]; bitmaps are listed by WriteOps
// alone.
void Transcript::WriteScreen(HWND main) {
    std::vector<std::string> rows;
    for (int r = 0; r < Surface::kRows; ++r) {
        rows.push_back(TrimRight(main->surface.Row(r)));
    }
    std::vector<std::string> lines;
    for (const DrawOp& op : main->surface.Ops()) {
        if (op.kind == DrawOp::Kind::Line) {
            lines.push_back("[" + std::to_string(op.x) + "," + std::to_string(op.y) + "," +
                            std::to_string(op.x2) + "," + std::to_string(op.y2) + "]");
        }
    }
    Write(JsonObject()
              .Str("event", "screen")
              .Raw("rows", JsonStrings(rows))
              .Raw("lines", JsonArray(lines))
              .Text());
}

void Transcript::WriteOps(HWND main) {
    std::vector<std::string> ops;
    for (const DrawOp& op : main->surface.Ops()) {
        ops.push_back(OpJson(op));
    }
    Write(JsonObject().Str("event", "ops").Raw("ops", JsonArray(ops)).Text());
}

} // namespace win
