/*
 * Turns the argument list of each command into an options struct, one parser per command. A parser
 * walks the arguments once from left to right, then checks after the loop which options are
 * missing or clash, so their order on the command line is free. It returns 0, or kStatusUsage with
 * the reason in message. Options are stored as they are read, so a refusal can leave the struct
 * half filled; ParsePlotOptions alone works on a local copy. The parsers that take a --port SOURCE
 * also pass it through CheckSourceText, so a malformed source is reported as a usage error.
 */
#include "cli/command_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "pages/page_dispatch.h"
#include "sources/source_form.h"
#include "telemetry/charge_curve.h"

namespace {

// Returns the status along with storing the text, so a parser can refuse an argument in a single
// return statement.
int Usage(std::string& message, std::string text) {
    message = std::move(text);
    return kStatusUsage;
}

// Puts the option name in front of the error from ParseFieldList, which the parsers that take
// --fields share.
int ParseFields(const std::string& value, FieldSelection& selection, std::string& message) {
    std::string error;
    if (!ParseFieldList(value, selection, error)) {
        return Usage(message, "--fields: " + error);
    }
    return 0;
}

// stoi stops quietly at the first character it can't use, so the count of used characters must
// match the whole text: "3x" uses 1 of 2 and is refused. It throws on text without a number and on
// overflow, which ends here as false. page may already have been overwritten when the answer is
// false.
bool ParsePage(const std::string& text, int& page) {
    try {
        std::size_t used = 0;
        page = std::stoi(text, &used);
        return used == text.size() && FindPage(page) != nullptr;
    } catch (...) {
        return false;
    }
}

// Accepts plain decimal digits up to max, inclusive. The first character must be a digit because
// strtoull would also take leading spaces and a sign, and would wrap "-1" to a huge value. value
// is written before the range check, so callers must not use it after false.
bool ParseNumber(const std::string& v, unsigned long long max, unsigned long long& value) {
    if (v.empty() || v[0] < '0' || v[0] > '9') {
        return false;
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but doesn't clear it on success, so an older error would
    // otherwise be taken for one of this call.
    errno = 0;
    value = std::strtoull(v.c_str(), &end, 10);
    return *end == '\0' && errno == 0 && value <= max;
}

} // namespace

// Checks the form of a SOURCE and prefixes errors with the option name; message is left alone on
// success.
bool CheckSourceText(const std::string& text, std::string& message) {
    std::string error;
    const std::optional<win::SourceForm> form = win::ParseSource(text, error);
    if (!form) {
        message = "--port: " + error;
        return false;
    }
    if (form->kind == win::SourceForm::Kind::Sim) {
        // The parsed simulator options are dropped at the end of this block: they are read here
        // only to find mistakes in the text early.
        sim::SimulatorOptions options;
        if (!sim::ParseSimulatorOptions(form->options, options, error)) {
            message = "--port: '" + text + "': " + (error.empty() ? "refused" : error);
            return false;
        }
    }
    return true;
}

bool ParseMetricsAddress(const std::string& text, MetricsAddress& address, std::string& message) {
    const std::size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    // inet_pton reads numeric addresses only and resolves no names, so this one name is translated
    // by hand.
    if (host == "localhost") {
        host = "127.0.0.1";
    }
    in_addr parsed{};
    unsigned long long port = 0;
    if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
        message = "--metrics takes PORT or ADDRESS:PORT with an IPv4 ADDRESS";
        return false;
    }
    // Port 0 passes ParseNumber and needs its own test.
    if (!ParseNumber(portText, 65535, port) || port == 0) {
        message = "--metrics takes a port from 1 to 65535";
        return false;
    }
    address.host = host;
    address.port = static_cast<std::uint16_t>(port);
    return true;
}

// Input is either one FILE or a --port SOURCE. An argument that starts with '-' is taken as an
// option unless it is a lone "-", which counts as the FILE.
int ParseDecodeOptions(const Args& args, DecodeOptions& o, std::string& message) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--port") {
            if (i + 1 >= args.size()) {
                return Usage(message, "--port needs a SOURCE");
            }
            o.port = args[++i];
            // Kept apart from the text so that an empty SOURCE still counts as given and reaches
            // CheckSourceText.
            o.havePort = true;
        } else if (a == "--reconnect") {
            o.reconnect = true;
        } else if (a == "--fields") {
            if (i + 1 >= args.size()) {
                return Usage(message, "--fields needs a list of names");
            }
            if (ParseFields(args[++i], o.fields, message) != 0) {
                return kStatusUsage;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(message, "unknown option '" + a + "'");
        } else if (!o.file.empty()) {
            return Usage(message, "expected one FILE");
        } else {
            o.file = a;
        }
    }
    if (o.havePort && !o.file.empty()) {
        return Usage(message, "give FILE or --port SOURCE, not both");
    }
    if (o.reconnect && !o.havePort) {
        return Usage(message, "--reconnect goes with --port");
    }
    // The combinations are settled by now, so a source needs no FILE and only its own form is left
    // to check.
    if (o.havePort) {
        return CheckSourceText(o.port, message) ? 0 : kStatusUsage;
    }
    if (o.file.empty()) {
        return Usage(message, "missing FILE");
    }
    return 0;
}

// Serves several commands: takes is a set of kTakes bits for the options the calling command
// accepts. An option whose bit is missing falls through to the "unknown option" branch. --strict
// needs no bit, and --log is accepted where its bit is set without storing anything in o.
int ParseReaderOptions(const Args& args, unsigned takes, ReaderOptions& o, std::string& message) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--strict") {
            o.strict = true;
        } else if (a == "--log" && (takes & kTakesLog)) {
        } else if (a == "--csv" && (takes & kTakesCsv)) {
            o.csv = true;
        } else if (a == "--fields" && (takes & kTakesFields)) {
            if (!hasValue) {
                return Usage(message, "--fields needs a list of names");
            }
            if (ParseFields(args[++i], o.fields, message) != 0) {
                return kStatusUsage;
            }
        } else if (a == "-o" && (takes & kTakesOut)) {
            if (!hasValue) {
                return Usage(message, "-o needs a FILE");
            }
            o.outFile = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(message, "unknown option '" + a + "'");
        } else if (!o.file.empty()) {
            return Usage(message, "expected one FILE.EV");
        } else {
            o.file = a;
        }
    }
    if (o.file.empty()) {
        return Usage(message, "missing FILE.EV");
    }
    // For a command with the kTakesCsv bit, --csv is required and not just permitted.
    if ((takes & kTakesCsv) && !o.csv) {
        return Usage(message, "expected --csv");
    }
    return 0;
}

// Options that need a value match only when another argument follows, so a trailing "--from" ends
// up in the last branch as an unexpected argument. There are no positional arguments here.
int ParseRecordOptions(const Args& args, RecordOptions& o, std::string& message) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--from" && hasValue) {
            o.from = args[++i];
        } else if (a == "--port" && hasValue) {
            o.port = args[++i];
        } else if (a == "--out" && hasValue) {
            o.out = args[++i];
        } else if (a == "--sample-rate" && hasValue) {
            const std::string& v = args[++i];
            char* end = nullptr;
            const long r = std::strtol(v.c_str(), &end, 10);
            // An empty text must be tested separately: strtol leaves end at the terminator, which
            // looks like a complete number.
            if (v.empty() || *end != '\0' || r < 1 || r > 100) {
                return Usage(message, "--sample-rate takes a percentage from 1 to 100");
            }
            o.rate = static_cast<int>(r);
        } else if (a == "--duration" && hasValue) {
            const std::string& v = args[++i];
            char* end = nullptr;
            // strtod also reads "nan" and "inf". Writing the test below as !(d > 0) refuses nan,
            // for which every ordering comparison is false, and the upper limit of 31622400
            // seconds refuses inf.
            const double d = std::strtod(v.c_str(), &end);
            // Up to a year: a longer wait is a mistyped number.
            if (v.empty() || *end != '\0' || !(d > 0) || d > 366.0 * 86400) {
                return Usage(message, "--duration takes a number of seconds above 0");
            }
            o.duration = d;
        } else if (a == "--frames" && hasValue) {
            const std::string& v = args[++i];
            char* end = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the result, so the sign is refused by hand.
            // Zero is refused too, which leaves 0 in o.frames free to mean that no limit was
            // given.
            if (v.empty() || v[0] == '-' || *end != '\0' || errno != 0 || n == 0 ||
                n > UINT32_MAX) {
                return Usage(message, "--frames takes a number of frames from 1 to 4294967295");
            }
            o.frames = n;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--reconnect") {
            o.reconnect = true;
        } else if (a == "--metrics" && hasValue) {
            MetricsAddress address;
            if (!ParseMetricsAddress(args[++i], address, message)) {
                return kStatusUsage;
            }
            o.metrics = address;
        } else {
            return Usage(message, "unexpected argument '" + a + "'");
        }
    }
    // Both tests go by empty text, so a source given as an empty string counts as not given.
    if (!o.from.empty() && !o.port.empty()) {
        return Usage(message, "--from and --port are two ways to record: give one");
    }
    if ((o.from.empty() && o.port.empty()) || o.out.empty()) {
        return Usage(message, "expected --from CAPTURE or --port SOURCE, and --out LOG.EV");
    }
    // These options are tied to a live source and are refused when recording from a capture.
    // --sample-rate and --force are left out of the test and go with either.
    if (o.port.empty() && (o.duration || o.frames != 0 || o.reconnect || o.metrics)) {
        return Usage(message, "--duration, --frames, --reconnect and --metrics go with --port");
    }
    if (!o.port.empty() && !CheckSourceText(o.port, message)) {
        return kStatusUsage;
    }
    return 0;
}

// --page and --format come as two arguments or joined with '='. Both spellings put their text in
// value and share the code at the end of the loop, while -o and the FILE are stored at once and
// skip it.
int ParseRenderOptions(const Args& args, RenderOptions& o, std::string& message) {
    bool havePage = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) {
                return Usage(message, a + " needs a file name");
            }
            o.output = args[++i];
            continue;
        }
        if (a == "--page" || a == "--format") {
            if (i + 1 >= args.size()) {
                return Usage(message, a + " needs a value");
            }
            value = args[++i];
        } else if (a.rfind("--page=", 0) == 0 || a.rfind("--format=", 0) == 0) {
            // Everything after the first '=' is the value: "--page=3" gives "3", and "--page="
            // gives an empty text that ParsePage refuses.
            value = a.substr(a.find('=') + 1);
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(message, "unknown option '" + a + "'");
        } else if (o.file.empty()) {
            o.file = a;
            continue;
        } else {
            return Usage(message, "expected one FILE");
        }
        // The prefix matches both "--page" and "--page=3". What else gets this far is --format,
        // since other arguments have already continued or returned.
        if (a.rfind("--page", 0) == 0) {
            if (!ParsePage(value, o.page)) {
                return Usage(message, "'" + value + "' is not a page id");
            }
            havePage = true;
        } else if (value == "text" || value == "json" || value == "png") {
            // Both flags are set each time, so a later --format fully replaces an earlier one.
            // JSON is the case where both are false.
            o.asText = value == "text";
            o.asPng = value == "png";
        } else {
            return Usage(message, "--format is json, text or png");
        }
    }
    if (!havePage) {
        return Usage(message, "missing --page ID");
    }
    if (o.file.empty()) {
        return Usage(message, "missing FILE");
    }
    // True when just one of the two holds: PNG without an output file, or an output file without
    // PNG. The message then tells which by looking at asPng.
    if (o.asPng != !o.output.empty()) {
        return Usage(message, o.asPng ? "--format png needs -o OUT" : "-o is for --format png");
    }
    return 0;
}

// --speed, --faults and --seed are kept as text during the loop, then joined into one option list
// for the simulator's own parser, which judges their values. The remaining options say where the
// output goes and are checked here.
int ParseSimulateOptions(const Args& args, SimulateOptions& o, std::string& message) {
    std::string speed;
    std::string faults;
    std::string seed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // Checked ahead of the branches so that each of them can take args[++i] without testing
        // the bounds again.
        if ((a == "--speed" || a == "--faults" || a == "--seed" || a == "--out" ||
             a == "--frames" || a == "--tcp") &&
            !hasValue) {
            return Usage(message, a + " needs a value");
        }
        if (a == "--speed") {
            speed = args[++i];
        } else if (a == "--faults") {
            faults = args[++i];
        } else if (a == "--seed") {
            seed = args[++i];
        } else if (a == "--out") {
            o.out = args[++i];
            o.haveOut = true;
        } else if (a == "--frames") {
            unsigned long long n = 0;
            if (!ParseNumber(args[++i], UINT32_MAX, n) || n == 0) {
                return Usage(message, "--frames takes a number of frames from 1 to 4294967295");
            }
            o.frames = n;
            o.haveFrames = true;
        } else if (a == "--pty") {
            o.pty = true;
        } else if (a == "--tcp") {
            unsigned long long port = 0;
            // Port 0 is allowed here, unlike in ParseMetricsAddress.
            if (!ParseNumber(args[++i], 65535, port)) {
                return Usage(message, "--tcp takes a port number from 0 to 65535");
            }
            o.tcp = true;
            o.tcpPort = static_cast<std::uint16_t>(port);
        } else {
            return Usage(message, "unexpected argument '" + a + "'");
        }
    }
    // Adding the flags as numbers refuses both no destination and more than one with a single
    // test.
    if (int(o.haveOut) + int(o.pty) + int(o.tcp) != 1) {
        return Usage(message, "expected one of --out FILE, --pty and --tcp PORT");
    }
    if (o.haveFrames && !o.haveOut) {
        return Usage(message, "--frames goes with --out");
    }
    // Each value is one option of the simulator's own list: no separators.
    for (const auto& [name, value] : {std::pair{"--speed", &speed}, std::pair{"--seed", &seed}}) {
        // These texts are joined with ',' and '=' below, so "--speed 2,seed=7" would otherwise
        // slip in a second option and still look like a valid list.
        if (value->find_first_of(",=") != std::string::npos) {
            return Usage(message, std::string(name) + ": '" + *value + "' is not a number");
        }
    }
    // A list of faults may hold commas, so only '=' is refused: it could start another option
    // inside the joined text.
    if (faults.find('=') != std::string::npos) {
        return Usage(message, "--faults: '" + faults + "' is not a list of faults");
    }
    std::string text;
    // Only options that were given are added, with a comma before each one but the first: speed 2
    // and seed 7 become "speed=2,seed=7". With none given the text stays empty.
    for (const auto& [name, value] :
         {std::pair{"speed", &speed}, std::pair{"seed", &seed}, std::pair{"faults", &faults}}) {
        if (!value->empty()) {
            text += (text.empty() ? "" : ",") + std::string(name) + "=" + *value;
        }
    }
    std::string error;
    if (!sim::ParseSimulatorOptions(text, o.sim, error)) {
        return Usage(message, error);
    }
    return 0;
}

// A repeated --port replaces the earlier one, and only the last SOURCE is checked.
int ParseWatchOptions(const Args& args, WatchOptions& o, std::string& message) {
    bool havePort = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            if (i + 1 >= args.size()) {
                return Usage(message, "--port needs a SOURCE");
            }
            o.port = args[++i];
            havePort = true;
        } else {
            return Usage(message, "unexpected '" + args[i] + "'");
        }
    }
    if (!havePort) {
        return Usage(message, "expected --port SOURCE");
    }
    return CheckSourceText(o.port, message) ? 0 : kStatusUsage;
}

namespace {

// "HOST:PORT" or "[V6]:PORT"; the host a numeric address or localhost.
bool ParseHttpAddress(const std::string& text, ServeOptions& o, std::string& message) {
    // The parts are gathered in locals and o is written only at the end, so a refused address
    // leaves the options as they were.
    std::string host;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        // If ']' is the last character, close + 1 equals the length, which compare allows; it then
        // compares an empty piece with ":" and the text is refused without an exception.
        if (close == std::string::npos || text.compare(close + 1, 1, ":") != 0) {
            message = "--http: '" + text + "': an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        // For "[::1]:8080" close is 4, so the host is the 3 characters from index 1, "::1", and
        // the port starts at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // The first and last colon must be the same one. An IPv6 address without brackets has
        // several, and it would be unclear where its port begins.
        if (colon == std::string::npos || text.find(':') != colon) {
            message = "--http: '" + text + "': expected HOST:PORT, such as 127.0.0.1:8080";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Port 0 is accepted.
    unsigned long long value = 0;
    if (!ParseNumber(port, 65535, value)) {
        message = "--http: '" + text + "': the port must be a number from 0 to 65535";
        return false;
    }
    if (host.empty()) {
        message = "--http: '" + text + "': the address is missing";
        return false;
    }
    // The name is replaced before the loopback test below, which compares address text and would
    // not recognize "localhost".
    o.host = host == "localhost" ? "127.0.0.1" : host;
    o.httpPort = static_cast<std::uint16_t>(value);
    o.loopback = o.host == "::1" || o.host.rfind("127.", 0) == 0;
    return true;
}

} // namespace

// --force is the only option without a value and is handled first. The rest share one check for a
// known name and a present value before they are told apart.
int ParseServeOptions(const Args& args, ServeOptions& o, std::string& message) {
    bool havePort = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--force") {
            o.force = true;
            continue;
        }
        if (a != "--port" && a != "--http" && a != "--token-file" && a != "--record") {
            return Usage(message, "unexpected '" + a + "'");
        }
        if (!hasValue) {
            return Usage(message, a + " needs a value");
        }
        const std::string& v = args[++i];
        if (a == "--port") {
            o.port = v;
            havePort = true;
        } else if (a == "--http") {
            if (!ParseHttpAddress(v, o, message)) {
                return kStatusUsage;
            }
        } else if (a == "--token-file") {
            o.tokenFile = v;
        } else {
            // Only --record is left, because the test above let just four names through. A new
            // option must be added there and get its own branch here.
            o.record = v;
        }
    }
    if (!havePort) {
        return Usage(message, "expected --port SOURCE");
    }
    // This has to wait until the loop ends, as --token-file may come after --http.
    if (!o.loopback && o.tokenFile.empty()) {
        return Usage(message, "--http " + o.host +
                                  ": an address other than loopback is served only with "
                                  "--token-file FILE");
    }
    if (o.force && o.record.empty()) {
        return Usage(message, "--force goes with --record");
    }
    return CheckSourceText(o.port, message) ? 0 : kStatusUsage;
}

namespace {

// Reads WIDTHxHEIGHT and writes the results only if both sides are within the limits.
bool ParsePlotSize(const std::string& text, int& width, int& height) {
    int w = 0;
    int h = 0;
    char tail = 0;
    // The extra %c catches trailing text: "800x600" fills 2 values, "800x600px" fills 3 and "800"
    // only 1, so exactly 2 means a complete size.
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < kPlotMinWidth ||
        h < kPlotMinHeight || w > kPlotMaxSide || h > kPlotMaxSide) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

} // namespace

// Fills a fresh PlotOptions and moves it into options at the end. A refusal leaves the caller's
// struct untouched, and success replaces everything it held.
int ParsePlotOptions(const Args& args, PlotOptions& options, std::string& message) {
    PlotOptions o;
    // The default selection is the first kDefaultChargeCurveCount curves by index; it stands
    // unless --fields is given.
    for (std::size_t i = 0; i < kDefaultChargeCurveCount; ++i) {
        o.curves.push_back(i);
    }
    auto usage = [&message](const std::string& why) {
        message = why;
        return kStatusUsage;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((a == "-o" || a == "--out") && hasValue) {
            o.image = args[++i];
        } else if (a == "--fields" && hasValue) {
            std::string error;
            if (!ParseChargeCurveList(args[++i], o.curves, error)) {
                return usage(error);
            }
        } else if (a == "--size" && hasValue) {
            if (!ParsePlotSize(args[++i], o.width, o.height)) {
                return usage("--size takes WxH, 200x150 to 8000x8000");
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unexpected argument '" + a + "'");
        } else if (o.log.empty()) {
            o.log = a;
        } else {
            return usage("expected one LOG.EV, got '" + a + "' as well");
        }
    }
    if (o.log.empty() || o.image.empty()) {
        return usage("expected LOG.EV and -o FILE.png|FILE.svg");
    }
    // The file name picks the image format, so case is ignored: "Plot.PNG" passes. A file named
    // just ".png" does not, because std::filesystem treats a leading dot as part of the name and
    // reports no extension.
    std::string extension = std::filesystem::path(o.image).extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".png" && extension != ".svg") {
        return usage("'" + o.image + "' names neither a .png nor a .svg file");
    }
    options = std::move(o);
    return 0;
}

namespace {

// Spelled out as ASCII ranges so that the answer doesn't depend on the locale, as isalnum would.
bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// A charger name is one topic level and one file name: letters, digits, '.',
// '_' and '-', not starting with '.'.
bool IsChargerName(const std::string& name) {
    // Refusing a leading dot also rules out "." and "..", which are directories and not usable as
    // file names. The length limit is the one DefaultChargerName cuts to.
    if (name.empty() || name.size() > 64 || name[0] == '.') {
        return false;
    }
    for (char c : name) {
        if (!IsNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// The tail of a broker URL after its scheme: HOST:PORT or HOST ([v6] in brackets).
bool ParseBroker(const std::string& text, PublishOptions& o, std::string& message) {
    // The scheme decides TLS and the default port, and an explicit port then replaces the default.
    // o is written along the way, so it may be partly changed when the result is false.
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
        o.tls = false;
        o.brokerPort = 1883;
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        o.tls = true;
        o.brokerPort = 8883;
    } else {
        message = "--broker takes mqtt://HOST:PORT or mqtts://HOST:PORT";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::size_t colon = rest.rfind(':');
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            message = "--broker: an IPv6 host needs its closing ']'";
            return false;
        }
        // The search starts at the bracket so that colons inside the address are skipped. In
        // "[::1]:1884" it finds index 5; in "[::1]" it finds none, and the default port stays.
        colon = rest.find(':', close);
    }
    // With no colon, npos as the length takes the whole rest. An IPv6 host keeps its brackets in
    // brokerHost.
    o.brokerHost = rest.substr(0, colon);
    if (colon != std::string::npos) {
        unsigned long long port = 0;
        if (!ParseNumber(rest.substr(colon + 1), 65535, port) || port == 0) {
            message = "--broker: the port must be from 1 to 65535";
            return false;
        }
        o.brokerPort = static_cast<std::uint16_t>(port);
    }
    // These characters belong to the path, user, query and fragment parts of a URL, none of which
    // is supported here.
    if (o.brokerHost.empty() || o.brokerHost.find_first_of("/@?#") != std::string::npos) {
        message = "--broker: no host in '" + text + "'";
        return false;
    }
    return true;
}

// Byte counts with an optional K, M, G or T (powers of 1024).
bool ParseByteCount(const std::string& text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    // The suffix is cut from a copy, and what remains must be a plain number: "K" alone leaves
    // nothing for ParseNumber and is refused.
    std::string digits = text;
    unsigned shift = 0;
    switch (digits.back()) {
    case 'K':
    case 'k':
        shift = 10;
        break;
    case 'M':
    case 'm':
        shift = 20;
        break;
    case 'G':
    case 'g':
        shift = 30;
        break;
    case 'T':
    case 't':
        shift = 40;
        break;
    default:
        break;
    }
    if (shift != 0) {
        digits.pop_back();
    }
    unsigned long long n = 0;
    // The limit is shifted down rather than the number up, so an oversized count is refused before
    // it could overflow. The total may reach 2^50 bytes: for "16M" the count may be at most 2^30,
    // and 16 shifted by 20 gives 16777216.
    if (!ParseNumber(digits, (1ull << 50) >> shift, n) || n == 0) {
        return false;
    }
    value = static_cast<std::uint64_t>(n) << shift;
    return true;
}

} // namespace

// Derives a name from a source that was given without one. Whatever the input, the result meets
// the rules of IsChargerName: other characters become '_', a leading dot is replaced, the length
// is cut to 64 and an empty name becomes "charger".
std::string DefaultChargerName(const std::string& source) {
    std::string error;
    const std::optional<win::SourceForm> form = win::ParseSource(source, error);
    std::string name;
    if (!form) {
        name = source;
    } else {
        switch (form->kind) {
        case win::SourceForm::Kind::Tcp:
            name = form->host + "_" + std::to_string(form->port);
            break;
        case win::SourceForm::Kind::Sim:
            name = "sim";
            break;
        default: {
            // Takes the last part of the path, then drops the extension unless the source is a
            // device: a file "logs/garage.ev" gives "garage". A dot at the very start is no
            // extension, so ".ev" is kept here and becomes "_ev" below.
            const std::size_t slash = form->path.rfind('/');
            name = slash == std::string::npos ? form->path : form->path.substr(slash + 1);
            const std::size_t dot = name.rfind('.');
            if (form->kind != win::SourceForm::Kind::Device && dot != std::string::npos &&
                dot > 0) {
                name.erase(dot);
            }
            break;
        }
        }
    }
    // Works byte by byte, so a character of several bytes in UTF-8 turns into several underscores.
    for (char& c : name) {
        if (!IsNameCharacter(c)) {
            c = '_';
        }
    }
    while (!name.empty() && name[0] == '.') {
        name[0] = '_';
    }
    if (name.size() > 64) {
        name.resize(64);
    }
    return name.empty() ? "charger" : name;
}

// --port may be repeated and each one adds a charger. Checks that span several options wait until
// the loop is over.
int ParsePublishOptions(const Args& args, PublishOptions& o, std::string& message) {
    bool haveBroker = false;
    bool tlsAsked = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // Each call moves i on to the option's value, so a branch must call it exactly once, and
        // only after hasValue has been tested. The reference a still points at the option itself.
        auto value = [&]() -> const std::string& { return args[++i]; };
        if (a == "--port" && hasValue) {
            const std::string& v = value();
            PublishPort port;
            const std::size_t eq = v.find('=');
            // An '=' may belong to the source itself, so the text is split only if what precedes
            // the first one is a valid charger name. "garage=/dev/ttyUSB0" is split, while in
            // "a:b=c" the colon rules out a name and the whole text is the source.
            if (eq != std::string::npos && IsChargerName(v.substr(0, eq))) {
                port.name = v.substr(0, eq);
                port.source = v.substr(eq + 1);
            } else if (eq == 0) {
                return Usage(message, "--port: '" + v + "' names no charger before '='");
            } else {
                port.source = v;
                port.name = DefaultChargerName(v);
            }
            // Also covers a name derived from text that could not be parsed: such a port is
            // refused here before it is added.
            if (!CheckSourceText(port.source, message)) {
                return kStatusUsage;
            }
            o.ports.push_back(std::move(port));
        } else if (a == "--broker" && hasValue) {
            if (!ParseBroker(value(), o, message)) {
                return kStatusUsage;
            }
            haveBroker = true;
        } else if (a == "--topic" && hasValue) {
            o.topic = value();
            // Trailing slashes are dropped so that the prefix doesn't end in an empty topic level:
            // "site/ev//" becomes "site/ev", and "/" becomes empty and is refused. '+' and '#' are
            // MQTT wildcards, which a topic to publish to must not contain.
            while (!o.topic.empty() && o.topic.back() == '/') {
                o.topic.pop_back();
            }
            if (o.topic.empty() || o.topic.find_first_of("+#") != std::string::npos ||
                o.topic.find('\0') != std::string::npos) {
                return Usage(message, "--topic takes a topic PREFIX without '+' or '#'");
            }
        } else if (a == "--qos" && hasValue) {
            const std::string& v = value();
            if (v != "0" && v != "1") {
                return Usage(message, "--qos takes 0 or 1");
            }
            // The text is known to be a single digit here, so subtracting '0' gives its value.
            o.qos = v[0] - '0';
        } else if (a == "--out" && hasValue) {
            o.outDir = value();
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--spool" && hasValue) {
            o.spoolDir = value();
            if (o.spoolDir.empty()) {
                return Usage(message, "--spool needs a DIR");
            }
        } else if (a == "--spool-limit" && hasValue) {
            if (!ParseByteCount(value(), o.spoolLimit)) {
                return Usage(message, "--spool-limit takes a size in bytes (K, M, G, T allowed)");
            }
        } else if (a == "--client-id" && hasValue) {
            o.clientId = value();
            if (!IsChargerName(o.clientId)) {
                return Usage(message, "--client-id takes letters, digits, '.', '_' and '-'");
            }
        } else if (a == "--tls-ca" && hasValue) {
            o.tlsCa = value();
            tlsAsked = true;
        } else if (a == "--tls-cert" && hasValue) {
            o.tlsCert = value();
        } else if (a == "--tls-key" && hasValue) {
            o.tlsKey = value();
        } else if (a == "--user" && hasValue) {
            o.user = value();
        } else if (a == "--password-file" && hasValue) {
            o.passwordFile = value();
        } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
            // Has its own branch, without asking for a value, so that each spelling gets this
            // advice. The general branch below would also repeat the argument, password included,
            // in its message.
            return Usage(message, "a password is never taken from the command line (others see it "
                                  "in ps): use --password-file FILE or EVTOOL_MQTT_PASSWORD");
        } else if (a == "--reconnect") {
            o.reconnect = true;
        } else if (a == "--metrics" && hasValue) {
            MetricsAddress address;
            if (!ParseMetricsAddress(value(), address, message)) {
                return kStatusUsage;
            }
            o.metrics = address;
        } else if (a == "--duration" && hasValue) {
            const std::string& v = value();
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(d > 0) || d > 366.0 * 86400) {
                return Usage(message, "--duration takes a number of seconds above 0");
            }
            o.duration = d;
        } else {
            return Usage(message, "unexpected argument '" + a + "'");
        }
    }
    if (o.ports.empty() || !haveBroker) {
        return Usage(message, "expected --port [NAME=]SOURCE (one or more) and --broker URL");
    }
    // Names must be unique, whether given or derived. Two simulator sources both default to "sim",
    // for example, and need explicit names.
    std::set<std::string> names;
    for (const PublishPort& p : o.ports) {
        if (!names.insert(p.name).second) {
            return Usage(message, "two ports are named '" + p.name + "': name them NAME=SOURCE");
        }
    }
    if (tlsAsked) {
        o.tls = true;
    }
    if ((o.tlsCert.empty() != o.tlsKey.empty())) {
        return Usage(message, "--tls-cert and --tls-key go together");
    }
    // Depends on the final value of o.tls, so it must follow the assignment above.
    if (!o.tlsCert.empty() && !o.tls) {
        return Usage(message, "a client certificate needs TLS (mqtts:// or --tls-ca)");
    }
    if (!o.passwordFile.empty() && o.user.empty()) {
        return Usage(message, "--password-file goes with --user");
    }
    return 0;
}
