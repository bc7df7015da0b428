// A script of user actions for the scripted host: one action a line, read
// whole before the program starts. The syntax is in README.md and EV --help.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

namespace win {

// Modifier bits of a key step.
constexpr unsigned kKeyShift = 1;
constexpr unsigned kKeyCtrl = 2;
constexpr unsigned kKeyAlt = 4;

struct ScriptStep {
    enum class Kind {
        Menu,       // pick a menu item: by text in `text`, or by id in `id`
        Key,        // `number` the virtual key, `modifiers`
        Press,      // a dialog button: by text in `text`, or by id in `id`
        Choose,     // combo box `id`, its item `text`
        Answer,     // the open message box, button `number` (IDOK ...)
        File,       // the open file chooser: `text` the path unless !chosen
        WaitFrames, // until `number` more frames are accepted since the step before
        WaitMs,     // `number` milliseconds
        Show,       // `text`: screen, ops, menu, title, dialog or frames
        Close,      // close the main window as the user would
        Timeout,    // how long steps wait for what they need: `number` ms
    };
    Kind kind = Kind::Menu;
    int line = 0;       // 1-based line of the script
    std::string source; // the line as written, without its comment
    std::string text;
    int id = -1;
    int number = 0;
    unsigned modifiers = 0;
    bool chosen = true;  // file: false for `file cancel`
    bool confirm = true; // file: the answer to the chooser's own prompt
};

// Parses the whole script. False, with error naming the line, at the first
// line that is not an action.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

// The names of keys and buttons, as scripts and transcripts write them.
std::string KeyName(UINT virtualKey, unsigned modifiers);
const char* ButtonName(int id);

} // namespace win
