#include "cli/command_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "pages/page_dispatch.h"
#include "sources/source_spec.h"
#include "telemetry/charge_curve.h"

namespace {

int Usage(std::string& message, std::string text) {
    message = std::move(text);
    return kStatusUsage;
}

int ParseFields(const std::string& value, FieldSelection& selection, std::string& message) {
    std::string error;
    if (!ParseFieldList(value, selection, error)) {
        return Usage(message, "--fields: " + error);
    }
    return 0;
}

bool ParsePage(const std::string& text, int& page) {
    try {
        std::size_t used = 0;
        page = std::stoi(text, &used);
        return used == text.size() && FindPage(page) != nullptr;
    } catch (...) {
        return false;
    }
}

bool ParseNumber(const std::string& v, unsigned long long max, unsigned long long& value) {
    if (v.empty() || v[0] < '0' || v[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(v.c_str(), &end, 10);
    return *end == '\0' && errno == 0 && value <= max;
}

} // namespace

bool CheckSourceText(const std::string& text, std::string& message) {
    std::string error;
    const std::optional<win::SourceSpec> spec = win::ParseSource(text, error);
    if (!spec) {
        message = "--port: " + error;
        return false;
    }
    if (spec->kind == win::SourceSpec::Kind::Sim) {
        sim::SimulatorOptions options;
        if (!sim::ParseSimulatorOptions(spec->options, options, error)) {
            message = "--port: '" + text + "': " + (error.empty() ? "refused" : error);
            return false;
        }
    }
    return true;
}

int ParseDecodeOptions(const Args& args, DecodeOptions& o, std::string& message) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--port") {
            if (i + 1 >= args.size()) {
                return Usage(message, "--port needs a SOURCE");
            }
            o.port = args[++i];
            o.havePort = true;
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
    if (o.havePort) {
        return CheckSourceText(o.port, message) ? 0 : kStatusUsage;
    }
    if (o.file.empty()) {
        return Usage(message, "missing FILE");
    }
    return 0;
}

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
    if ((takes & kTakesCsv) && !o.csv) {
        return Usage(message, "expected --csv");
    }
    return 0;
}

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
            if (v.empty() || *end != '\0' || r < 1 || r > 100) {
                return Usage(message, "--sample-rate takes a percentage from 1 to 100");
            }
            o.rate = static_cast<int>(r);
        } else if (a == "--duration" && hasValue) {
            const std::string& v = args[++i];
            char* end = nullptr;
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
            if (v.empty() || v[0] == '-' || *end != '\0' || errno != 0 || n == 0 ||
                n > UINT32_MAX) {
                return Usage(message, "--frames takes a number of frames from 1 to 4294967295");
            }
            o.frames = n;
        } else if (a == "--force") {
            o.force = true;
        } else {
            return Usage(message, "unexpected argument '" + a + "'");
        }
    }
    if (!o.from.empty() && !o.port.empty()) {
        return Usage(message, "--from and --port are two ways to record: give one");
    }
    if ((o.from.empty() && o.port.empty()) || o.out.empty()) {
        return Usage(message, "expected --from CAPTURE or --port SOURCE, and --out LOG.EV");
    }
    if (o.port.empty() && (o.duration || o.frames != 0)) {
        return Usage(message, "--duration and --frames go with --port");
    }
    if (!o.port.empty() && !CheckSourceText(o.port, message)) {
        return kStatusUsage;
    }
    return 0;
}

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
            value = a.substr(a.find('=') + 1);
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage(message, "unknown option '" + a + "'");
        } else if (o.file.empty()) {
            o.file = a;
            continue;
        } else {
            return Usage(message, "expected one FILE");
        }
        if (a.rfind("--page", 0) == 0) {
            if (!ParsePage(value, o.page)) {
                return Usage(message, "'" + value + "' is not a page id");
            }
            havePage = true;
        } else if (value == "text" || value == "json" || value == "png") {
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
    if (o.asPng != !o.output.empty()) {
        return Usage(message, o.asPng ? "--format png needs -o OUT" : "-o is for --format png");
    }
    return 0;
}

int ParseSimulateOptions(const Args& args, SimulateOptions& o, std::string& message) {
    std::string speed;
    std::string faults;
    std::string seed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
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
            if (!ParseNumber(args[++i], 65535, port)) {
                return Usage(message, "--tcp takes a port number from 0 to 65535");
            }
            o.tcp = true;
            o.tcpPort = static_cast<std::uint16_t>(port);
        } else {
            return Usage(message, "unexpected argument '" + a + "'");
        }
    }
    if (int(o.haveOut) + int(o.pty) + int(o.tcp) != 1) {
        return Usage(message, "expected one of --out FILE, --pty and --tcp PORT");
    }
    if (o.haveFrames && !o.haveOut) {
        return Usage(message, "--frames goes with --out");
    }
    // Each value is one option of the simulator's own list: no separators.
    for (const auto& [name, value] : {std::pair{"--speed", &speed}, std::pair{"--seed", &seed}}) {
        if (value->find_first_of(",=") != std::string::npos) {
            return Usage(message, std::string(name) + ": '" + *value + "' is not a number");
        }
    }
    if (faults.find('=') != std::string::npos) {
        return Usage(message, "--faults: '" + faults + "' is not a list of faults");
    }
    std::string text;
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
    std::string host;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || text.compare(close + 1, 1, ":") != 0) {
            message = "--http: '" + text + "': an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            message = "--http: '" + text + "': expected HOST:PORT, such as 127.0.0.1:8080";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned long long value = 0;
    if (!ParseNumber(port, 65535, value)) {
        message = "--http: '" + text + "': the port must be a number from 0 to 65535";
        return false;
    }
    if (host.empty()) {
        message = "--http: '" + text + "': the address is missing";
        return false;
    }
    o.host = host == "localhost" ? "127.0.0.1" : host;
    o.httpPort = static_cast<std::uint16_t>(value);
    o.loopback = o.host == "::1" || o.host.rfind("127.", 0) == 0;
    return true;
}

} // namespace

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
            o.record = v;
        }
    }
    if (!havePort) {
        return Usage(message, "expected --port SOURCE");
    }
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

bool ParsePlotSize(const std::string& text, int& width, int& height) {
    int w = 0;
    int h = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < kPlotMinWidth ||
        h < kPlotMinHeight || w > kPlotMaxSide || h > kPlotMaxSide) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

} // namespace

int ParsePlotOptions(const Args& args, PlotOptions& options, std::string& message) {
    PlotOptions o;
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
    std::string extension = std::filesystem::path(o.image).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".png" && extension != ".svg") {
        return usage("'" + o.image + "' names neither a .png nor a .svg file");
    }
    options = std::move(o);
    return 0;
}
