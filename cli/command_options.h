// The options of each evtool command, read from its arguments alone. Parsing
// opens, creates and connects nothing (a SOURCE is checked as text only), so
// that it can run on any input without side effects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "sim/simulator_options.h"
#include "telemetry/decoded_fields.h"

// Each parser returns 0, or kStatusUsage with `message` saying what is wrong
// (the text the command prints after "evtool COMMAND: ").

// evtool decode without --log.
struct DecodeOptions {
    std::string file;
    std::string port;
    bool havePort = false;
    FieldSelection fields = AllDecodedFields();
};
int ParseDecodeOptions(const Args& args, DecodeOptions& options, std::string& message);

// The log readers: decode --log, stats and export; each says what it takes.
struct ReaderOptions {
    std::string file;
    std::string outFile;
    FieldSelection fields = AllDecodedFields();
    bool strict = false;
    bool csv = false;
};
enum ReaderTakes : unsigned { kTakesFields = 1, kTakesCsv = 2, kTakesOut = 4, kTakesLog = 8 };
// With kTakesCsv, --csv must be given.
int ParseReaderOptions(const Args& args, unsigned takes, ReaderOptions& options,
                       std::string& message);

struct RecordOptions {
    std::string from;
    std::string port;
    std::string out;
    int rate = 100;
    bool force = false;
    std::optional<double> duration; // seconds
    std::uint64_t frames = 0;       // 0: no limit
};
int ParseRecordOptions(const Args& args, RecordOptions& options, std::string& message);

struct RenderOptions {
    int page = 0;
    bool asText = false;
    bool asPng = false;
    std::string file;
    std::string output;
};
int ParseRenderOptions(const Args& args, RenderOptions& options, std::string& message);

inline constexpr std::uint64_t kDefaultSimulatedFrames = 1000;

struct SimulateOptions {
    sim::SimulatorOptions sim;
    std::string out;
    bool haveOut = false;
    bool pty = false;
    bool tcp = false;
    std::uint16_t tcpPort = 0;
    std::uint64_t frames = kDefaultSimulatedFrames;
    bool haveFrames = false;
};
int ParseSimulateOptions(const Args& args, SimulateOptions& options, std::string& message);

// evtool plot: the image's size bounds and the curves, by index into
// kChargeCurveFields.
inline constexpr int kPlotMinWidth = 200;
inline constexpr int kPlotMinHeight = 150;
inline constexpr int kPlotMaxSide = 8000;
struct PlotOptions {
    std::string log;
    std::string image;
    std::vector<std::size_t> curves; // the default curves unless --fields
    int width = 1200;
    int height = 600;
};
int ParsePlotOptions(const Args& args, PlotOptions& options, std::string& message);
struct WatchOptions {
    std::string port;
};
int ParseWatchOptions(const Args& args, WatchOptions& options, std::string& message);

struct ServeOptions {
    std::string port;
    std::string host = "127.0.0.1"; // --http HOST:PORT
    std::uint16_t httpPort = 8080;  // 0: a free port
    bool loopback = true;           // host is a loopback address
    std::string tokenFile;
    std::string record; // --record LOG.EV
    bool force = false;
};
// Another address than loopback only with --token-file.
int ParseServeOptions(const Args& args, ServeOptions& options, std::string& message);

// Checks a SOURCE text as --port takes it (the simulator's options too).
// False with `message` as the command says it.
bool CheckSourceText(const std::string& text, std::string& message);
