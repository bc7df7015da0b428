// The command lines of evtool: the first byte picks the command (decode,
// decode --log, stats, export, record, render, simulate, watch, serve, publish), the rest are its
// arguments, one a line. Only the parsers run, never a command: they open,
// create and connect nothing.
//
// Holds: a parse ends in 0 or the usage status 2, a refusal with a message
// and a success without one; a success has every value in its range, only
// known fields, each once, and the combinations the command takes; parsing
// the same arguments again gives the same result.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"
#include "fuzz/fuzz_support.h"
#include "pages/page_dispatch.h"
#include "sources/source_form.h"

// Feeds one fuzz input to an evtool option parser and aborts at the first broken rule. The entry
// point picks a parser and its matching check by command number and passes both to Exercise, which
// parses the same arguments twice. Two results are compared through the Describe overload for
// their options type, which flattens them to text, and only a successful parse goes on to the
// check. An option missing from its Describe is never compared, so a new one has to be added there
// as well as to its check.
const char* const fuzzsupport::kTarget = "evtool options";

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fail;

// The names keep the order of the selection, so the same fields in another order count as a
// difference. CheckReader also uses this text to recognise the full default selection.
std::string Describe(const FieldSelection& s) {
    std::string text;
    for (const DecodedField* f : s.fields) {
        text += std::string(f->name) + ",";
    }
    return text;
}

void CheckFields(const FieldSelection& s) {
    Check(!s.fields.empty(), "an empty field selection");
    std::set<const DecodedField*> seen;
    for (const DecodedField* f : s.fields) {
        bool known = false;
        // The reference matters: fields are recognised by address, and a copy of the table entry
        // would never match.
        for (const DecodedField& k : kDecodedFieldTable) {
            known = known || f == &k;
        }
        Check(known, "a selected field that is not one of the record's");
        Check(seen.insert(f).second, "a field selected twice");
    }
}

// Parses the stored text afresh, so an option parser cannot accept a SOURCE that the source parser
// refuses. The message is dropped, because only success counts here.
void CheckSource(const std::string& text) {
    std::string error;
    Check(win::ParseSource(text, error).has_value(), "a --port SOURCE taken that does not parse");
}

// Arguments are split at line breaks, so text taken from one holds no '\n'. With that as
// separator, file "a" with port "bc" cannot read the same as file "ab" with port "c".
std::string Describe(const DecodeOptions& o) {
    return o.file + '\n' + o.port + '\n' + std::to_string(o.havePort) + Describe(o.fields) +
           std::to_string(o.reconnect);
}

void CheckDecode(const DecodeOptions& o) {
    // Holds for exactly one of the two: a file and a port give true != true, and neither gives
    // false != false.
    Check(o.havePort != !o.file.empty(), "decode without one of FILE and --port");
    if (o.havePort) {
        CheckSource(o.port);
    }
    CheckFields(o.fields);
}

std::string Describe(const ReaderOptions& o) {
    return o.file + '\n' + o.outFile + '\n' + std::to_string(o.strict) + std::to_string(o.csv) +
           Describe(o.fields);
}

// The mask must be the one the parser was given, since it decides which options may show up in the
// result.
void CheckReader(const ReaderOptions& o, unsigned takes) {
    Check(!o.file.empty(), "a reader without its FILE.EV");
    Check(o.outFile.empty() || (takes & kTakesOut), "-o taken by a reader without it");
    // Works in both directions: with kTakesCsv a success must have csv set, and without it csv
    // must be clear.
    Check(o.csv == ((takes & kTakesCsv) != 0), "--csv taken where it is not, or missing");
    // Without kTakesFields the selection must still be the complete default, in the same names and
    // order.
    if (!(takes & kTakesFields)) {
        Check(Describe(o.fields) == Describe(AllDecodedFields()), "--fields taken by stats");
    }
    CheckFields(o.fields);
}

std::string Describe(const RecordOptions& o) {
    char duration[64] = "-";
    if (o.duration) {
        // Seventeen significant digits tell any two different doubles apart, where std::to_string
        // would stop at six decimals. An absent duration stays "-", which no number prints as.
        std::snprintf(duration, sizeof duration, "%.17g", *o.duration);
    }
    return o.from + '\n' + o.port + '\n' + o.out + '\n' + std::to_string(o.rate) +
           std::to_string(o.force) + duration + ',' + std::to_string(o.frames) +
           std::to_string(o.reconnect) +
           (o.metrics ? o.metrics->host + ':' + std::to_string(o.metrics->port) : std::string());
}

void CheckRecord(const RecordOptions& o) {
    Check(o.rate >= 1 && o.rate <= 100, "a sample rate out of 1 to 100");
    if (o.duration) {
        // The upper bound, 366 * 86400 = 31622400, is itself allowed, while zero is not.
        Check(std::isfinite(*o.duration) && *o.duration > 0 && *o.duration <= 366.0 * 86400,
              "a duration out of its range");
    }
    Check(o.frames <= UINT32_MAX, "a frame limit above 4294967295");
    Check(o.from.empty() != o.port.empty(), "record without one of --from and --port");
    Check(!o.out.empty(), "record without --out");
    // A frame count of 0 stands for no --frames here, so reading with --from must leave both
    // limits unset.
    if (o.port.empty()) {
        Check(!o.duration && o.frames == 0, "--duration or --frames without --port");
    } else {
        CheckSource(o.port);
    }
}

std::string Describe(const RenderOptions& o) {
    return std::to_string(o.page) + std::to_string(o.asText) + std::to_string(o.asPng) + o.file +
           '\n' + o.output;
}

void CheckRender(const RenderOptions& o) {
    Check(FindPage(o.page) != nullptr, "a page id that is no page");
    Check(!(o.asText && o.asPng), "two formats at once");
    // Ties png and -o together both ways. Text output, or neither format flag, therefore goes with
    // an empty output name.
    Check(o.asPng == !o.output.empty(), "png without -o, or -o without png");
    Check(!o.file.empty(), "render without its FILE");
}

std::string Describe(const SimulateOptions& o) {
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.17g", o.sim.speed);
    return std::string(speed) + ',' + std::to_string(o.sim.faults) + ',' +
           std::to_string(o.sim.seed) + ',' + std::to_string(o.sim.step) + ',' +
           std::to_string(o.sim.frames) + o.out + '\n' + std::to_string(o.haveOut) +
           std::to_string(o.pty) + std::to_string(o.tcp) + std::to_string(o.tcpPort) + ',' +
           std::to_string(o.frames) + std::to_string(o.haveFrames);
}

void CheckSimulate(const SimulateOptions& o) {
    // Adding the flags as integers demands exactly one target; a chain of != would also let all
    // three through.
    Check(int(o.haveOut) + int(o.pty) + int(o.tcp) == 1, "not one of --out, --pty and --tcp");
    Check(o.haveOut || o.out.empty(), "a capture file without --out");
    // One way only: --tcp with port 0 passes, but a port left set without --tcp does not.
    Check(o.tcp || o.tcpPort == 0, "a port without --tcp");
    // haveFrames separates a count that was given from the default. A given count needs --out, so
    // --pty and --tcp always keep the default.
    if (o.haveFrames) {
        Check(o.haveOut && o.frames >= 1 && o.frames <= UINT32_MAX, "--frames out of its range");
    } else {
        Check(o.frames == kDefaultSimulatedFrames, "a frame count without --frames");
    }
    Check(std::isfinite(o.sim.speed) && o.sim.speed >= sim::kMinSpeed &&
              o.sim.speed <= sim::kMaxSpeed,
          "a speed out of its range");
    // Clearing the known fault bits must leave nothing; no faults at all also passes.
    Check((o.sim.faults & ~sim::kAllFaults) == 0, "a fault that is not one");
}

std::string Describe(const WatchOptions& o) {
    return o.port;
}

void CheckWatch(const WatchOptions& o) {
    CheckSource(o.port);
}

std::string Describe(const ServeOptions& o) {
    return o.port + '\n' + o.host + '\n' + std::to_string(o.httpPort) + std::to_string(o.loopback) +
           o.tokenFile + '\n' + o.record + '\n' + std::to_string(o.force);
}

void CheckServe(const ServeOptions& o) {
    CheckSource(o.port);
    // A loopback address may go without a token file, but any other address must have one.
    Check(o.loopback || !o.tokenFile.empty(), "another address than loopback without a token");
    Check(!o.host.empty(), "an address without its host");
    Check(!o.force || !o.record.empty(), "--force without --record");
}

std::string Describe(const PublishOptions& o) {
    std::string text;
    for (const PublishPort& p : o.ports) {
        text += p.name + '=' + p.source + '\n';
    }
    text += o.brokerHost + ':' + std::to_string(o.brokerPort) + std::to_string(o.tls) + o.topic +
            std::to_string(o.qos) + o.outDir + '\n' + std::to_string(o.force) + o.spoolDir + '\n' +
            std::to_string(o.spoolLimit) + o.clientId + '\n' + o.tlsCa + '\n' + o.tlsCert + '\n' +
            o.tlsKey + '\n' + o.user + '\n' + o.passwordFile + '\n' + std::to_string(o.reconnect);
    if (o.metrics) {
        text += o.metrics->host + ':' + std::to_string(o.metrics->port);
    }
    if (o.duration) {
        char d[32];
        std::snprintf(d, sizeof d, "%.17g", *o.duration);
        text += d;
    }
    return text;
}

void CheckPublish(const PublishOptions& o) {
    Check(!o.ports.empty(), "publish without a port");
    std::set<std::string> names;
    for (const PublishPort& p : o.ports) {
        Check(names.insert(p.name).second, "two chargers of one name");
        // The emptiness test comes first because it guards name[0]. For example "bay-1" passes,
        // ".." fails on its first character and "a/b" fails on the slash.
        Check(!p.name.empty() && p.name[0] != '.' &&
                  p.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789._-") == std::string::npos,
              "a charger name that is no topic level or file name");
        CheckSource(p.source);
    }
    Check(!o.brokerHost.empty() && o.brokerPort != 0, "a broker without host or port");
    Check(o.qos == 0 || o.qos == 1, "a QoS other than 0 and 1");
    // In MQTT, + and # are wildcards for subscriptions and are not allowed in a topic that is
    // published to.
    Check(!o.topic.empty() && o.topic.find_first_of("+#") == std::string::npos,
          "a topic prefix with a wildcard");
    Check(o.spoolLimit > 0, "an empty spool");
    Check(o.tlsCert.empty() == o.tlsKey.empty(), "a certificate without its key");
    // The check before this one made certificate and key come together, so testing the certificate
    // covers the key too.
    Check(o.tlsCert.empty() || o.tls, "a client certificate without TLS");
    Check(o.passwordFile.empty() || !o.user.empty(), "a password without a user");
    Check(!o.metrics || o.metrics->port != 0, "metrics on port 0");
    if (o.duration) {
        Check(std::isfinite(*o.duration) && *o.duration > 0 && *o.duration <= 366.0 * 86400,
              "a duration out of its range");
    }
}

// Parses twice: the same result each time, and the status and message agree.
template <typename Options, typename Parse, typename Valid>
void Exercise(const Args& args, Parse parse, Valid valid) {
    // Options appears in no parameter, so callers must name it explicitly; the two callables are
    // deduced.
    Options first;
    std::string message;
    const int status = parse(args, first, message);
    Check(status == 0 || status == kStatusUsage, "a parse that ends in neither 0 nor usage");
    Check((status == 0) == message.empty(), "a refusal without a message, or a success with one");
    // Fresh options and a fresh message, so that nothing from the first parse can carry over into
    // the second.
    Options again;
    std::string messageAgain;
    Check(parse(args, again, messageAgain) == status && messageAgain == message,
          "the same arguments parsed differently");
    // After a refusal only status and message are compared; whatever the parser left in the
    // options is not looked at.
    if (status == 0) {
        Check(Describe(first) == Describe(again), "the same arguments gave other options");
        valid(first);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no command byte, and size - 1 below would wrap around.
    if (size == 0) {
        return 0;
    }
    // The divisor must equal the number of cases in the switch, default included. A byte of 255
    // gives 5, render, and 10 gives decode again. Changing the divisor or the order gives saved
    // inputs another command.
    const unsigned command = data[0] % 10;
    // An input of one byte leaves an empty view, so the parser runs with no arguments.
    const Args args = fuzzsupport::ArgsFromLines(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    // Three commands share one parser and differ only in the mask. Capturing it in both lambdas
    // gives them the three-argument and one-argument shapes Exercise calls, and keeps parser and
    // check on the same mask.
    auto reader = [&args](unsigned takes) {
        Exercise<ReaderOptions>(
            args,
            [takes](const Args& a, ReaderOptions& o, std::string& m) {
                return ParseReaderOptions(a, takes, o, m);
            },
            [takes](const ReaderOptions& o) { CheckReader(o, takes); });
    };
    switch (command) {
    case 0:
        Exercise<DecodeOptions>(args, ParseDecodeOptions, CheckDecode);
        break;
    case 1:
        // kTakesLog matters to the parser alone; CheckReader tests the other three bits.
        reader(kTakesFields | kTakesLog);
        break;
    case 2:
        reader(0);
        break;
    case 3:
        reader(kTakesFields | kTakesCsv | kTakesOut);
        break;
    case 4:
        Exercise<RecordOptions>(args, ParseRecordOptions, CheckRecord);
        break;
    case 5:
        Exercise<RenderOptions>(args, ParseRenderOptions, CheckRender);
        break;
    case 6:
        Exercise<SimulateOptions>(args, ParseSimulateOptions, CheckSimulate);
        break;
    case 7:
        Exercise<WatchOptions>(args, ParseWatchOptions, CheckWatch);
        break;
    case 8:
        Exercise<ServeOptions>(args, ParseServeOptions, CheckServe);
        break;
    // Reached only by 9, as the remainder is never larger.
    default:
        Exercise<PublishOptions>(args, ParsePublishOptions, CheckPublish);
        break;
    }
    return 0;
}
