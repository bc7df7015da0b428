/*
 * Turns the argument list into an EVOptions in one pass from left to right, and holds the help
 * text. ParseEVOptions compares plain switches exactly and uses Is for options that carry a value,
 * then has TakeValue fetch that value and move the shared index past it. The first problem ends
 * the parse with a message in error, and options keeps what was set before it. Port values are
 * only collected here, so a malformed one still parses.
 */
#include "app/ev_options.h"

namespace {

// Takes the value of an option given as "--name=VALUE" or "--name VALUE".
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error) {
    // The joined form is tried first. For "--port=COM1=sim" the name has 6 characters and arg[6]
    // is '=', so the value is everything from position 7, "COM1=sim"; later equals signs stay in
    // the value.
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=') {
        // "--script=" passes with an empty value, which the rest of the program treats like no
        // script at all.
        value = arg.substr(name.size() + 1);
        return true;
    }
    // Reached only in the two-word form: the name was the last argument, so nothing follows it to
    // take.
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
    }
    // Moves the caller's index onto the value, so that the caller's own ++i continues behind it
    // and the value is not parsed as an option. The next argument is taken whatever it looks like,
    // which lets "--script -" name standard input.
    value = args[++i];
    return true;
}

// Matches the bare name or the name followed directly by '='. Comparing one character more than
// the name keeps longer words out: "--port=x" matches "--port", but "--ports" does not.
bool Is(const std::string& arg, const std::string& name) {
    return arg == name ||
           (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0);
}

} // namespace

// Expects options with its default values, since a switch can only be turned on here. Help and
// version do not cut the parse short: an unknown option after --help still makes it fail.
bool ParseEVOptions(const std::vector<std::string>& args, EVOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--headless") {
            options.headless = true;
        } else if (Is(arg, "--script")) {
            if (!TakeValue(args, i, "--script", value, error)) {
                return false;
            }
            // Given twice, the last --script wins, unlike --port, which adds up.
            options.script = value;
        } else if (Is(arg, "--port")) {
            if (!TakeValue(args, i, "--port", value, error)) {
                return false;
            }
            // Command line order is kept because main applies the values one after another to the
            // same port map.
            options.ports.push_back(value);
        } else if (arg == "--list-ports") {
            options.listPorts = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            // Stray words without dashes end here too, and so do switches given a value, such as
            // "--headless=1", because switches are compared whole.
            error = "unknown option '" + arg + "' (see EV --help)";
            return false;
        }
    }
    // Checked after the loop so that the order of the two options does not matter: "--script a
    // --headless" and "--headless --script a" both pass.
    if (!options.script.empty() && !options.headless) {
        error = "--script runs without a screen: give --headless as well";
        return false;
    }
    return true;
}

// Returns a string literal, valid for the whole run and not to be freed. Some of its figures
// repeat code elsewhere and must change with it: 1 MiB is kMaxScriptBytes (1 << 20) in the entry
// file, and the exit statuses are those main and its helpers return. The text is printed with
// fputs, not as a format, so the percent sign in "50%" stands single.
const char* EVHelpText() {
    return "usage: EV [--port COMn=SOURCE]... [--headless [--script FILE]] [--list-ports]\n"
           "\n"
           "The EV charge controller monitor. Connect (Shift+Page Up) opens the COM port\n"
           "chosen in Settings; each port stands for a byte source:\n"
           "\n"
           "  --port COMn=SOURCE   what COMn (1 to 4) reads; repeatable. SOURCE is one of\n"
           "                         /dev/ttyUSB0, /dev/pts/N   a serial device or pty, 9600 8N1\n"
           "                         tcp:HOST:PORT             raw serial bytes over TCP "
           "(ser2net)\n"
           "                         replay:FILE               a capture at the line rate\n"
           "                         replay-fast:FILE          a capture at full speed\n"
           "                         log:FILE.EV[,speed=X]     a recorded log's frames at the\n"
           "                                                   line rate times X (Space pauses,\n"
           "                                                   Right steps, + and - the speed)\n"
           "                         sim[:OPTIONS]             the simulated charge controller,\n"
           "                                                   e.g. sim:speed=20,faults=on,seed=7\n"
           "                       Without it COM1 to COM4 are the machine's serial devices,\n"
           "                       USB adapters first; a system console is never one of them.\n"
           "  --list-ports         print the port map and exit\n"
           "  --headless           run without a screen\n"
           "  --script FILE        with --headless: the user's actions, one a line, and a\n"
           "                       transcript of what the program shows as JSON lines on\n"
           "                       standard output; FILE - reads standard input; at most\n"
           "                       1 MiB. Without --script the program starts and is\n"
           "                       closed again.\n"
           "  --version            print the version and exit\n"
           "  --help               this text\n"
           "\n"
           "script actions (# begins a comment; \"...\" quotes a text with blanks):\n"
           "  menu TEXT|ID         pick a menu item: \"&Connect\", Connect or 256; a grayed\n"
           "                       item does nothing (command ID is the same by id)\n"
           "  key [Shift+][Ctrl+][Alt+]KEY   a key press (PageUp, PageDown, Enter, Escape,\n"
           "                       Tab, Home, End, arrows, F1-F12, a letter or digit)\n"
           "  press TEXT|ID        a button of the open dialog: \"&Ok\", Ok or 1\n"
           "  choose ID TEXT       an item of a dialog's combo box: choose 549 \"50%\"\n"
           "  answer BUTTON        the open message box: Ok Cancel Yes No Abort Retry Ignore\n"
           "  file PATH [decline]  the open file chooser (decline: No to its create or\n"
           "                       overwrite prompt); file cancel cancels it\n"
           "  wait frames N        until N more frames are accepted\n"
           "  wait ms N            let N milliseconds pass\n"
           "  show screen|ops|menu|title|dialog|frames   put it in the transcript\n"
           "  close                close the main window\n"
           "  timeout MS           how long answer, file, press, choose and wait frames wait\n"
           "                       for what they need (10000 at start)\n"
           "A step that cannot be done stops the script: its line is named, open boxes and\n"
           "dialogs are cancelled and the window is closed; the exit status is then 1.\n"
           "\n"
           "keys on the desktop:\n"
           "  Shift+Page Up / Shift+Page Down   Connect / Disconnect\n"
           "  Ctrl+T               show or hide the Trends window (Escape hides it too)\n"
           "  Ctrl+= / Ctrl+- / Ctrl+0   zoom the page in, out, back to its own size\n"
           "\n"
           "example scripts (examples/ of the sources, /usr/share/ev-kit/examples when\n"
           "installed; each writes its log to the current directory):\n"
           "  examples/live-session.script   a live session recorded to a log\n"
           "  examples/review.script         a log recorded, opened and reviewed\n"
           "  examples/settings.script       a Settings change (run with COM2)\n"
           "  e.g. EV --headless --port COM1=sim:speed=20 \\\n"
           "         --script examples/live-session.script\n"
           "\n"
           "exit status: 0 the program ended normally; 1 the program could not start (no\n"
           "display, a script that does not parse or fails); 2 bad usage (a --port value\n"
           "that cannot be mapped, a script that cannot be read or is longer than 1 MiB).\n";
}
