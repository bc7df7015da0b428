/*
 * Keeps the latest figures of each charger and turns them into Prometheus text on request. The
 * caller fills a ChargerFigures, with TakeReadings adding the values of a frame, and Set copies it
 * into the board. A request reaches the lambda given to the HTTP server, which calls Render with
 * the present time; Render walks the table from Metrics over the stored chargers. Set and Render
 * share the board's mutex, and the server only refers to the board, which must outlive it.
 */
#include "cli/charger_metrics.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A label value with its backslashes, quotes and line ends escaped.
std::string LabelValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash is escaped too, or a name ending in one would swallow the closing quote;
        // a"b becomes a\"b.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Number(double value) {
    char text[64];
    // 17 significant digits bring a double back unchanged when it is read: 1 prints as 1, 0.1 as
    // 0.10000000000000001. The longest such text is 24 characters, well inside the buffer.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

struct Metric {
    const char* name;
    // Null type and help mark a row that continues the metric of the row before it.
    const char* type;
    const char* help;
    // The value for a charger, or nothing when it has none.
    std::function<std::optional<double>(const ChargerFigures&, double now)> value;
    // Written as it stands after the charger label, so it must hold a complete name="value" pair,
    // already escaped.
    const char* extraLabel = nullptr;
};

std::optional<double> Some(double v) {
    return v;
}

const std::vector<Metric>& Metrics() {
    static const std::vector<Metric> metrics = {
        {"evtool_frames_accepted_total", "counter", "Frames whose header was locked on.",
         [](const ChargerFigures& f, double) { return Some(double(f.accepted)); }},
        {"evtool_unlocked_reads_total", "counter", "Reads whose header did not match.",
         [](const ChargerFigures& f, double) { return Some(double(f.unlocked)); }},
        {"evtool_overruns_total", "counter", "Deliveries that found the input queue full.",
         [](const ChargerFigures& f, double) { return Some(double(f.overruns)); }},
        {"evtool_reconnects_total", "counter", "Times the source was lost and opened again.",
         [](const ChargerFigures& f, double) { return Some(double(f.reconnects)); }},
        {"evtool_source_gap_seconds_total", "counter", "Time the source was away.",
         [](const ChargerFigures& f, double) { return Some(f.gapSeconds); }},
        {"evtool_source_up", "gauge", "1 while the source is connected.",
         [](const ChargerFigures& f, double) { return Some(f.sourceUp ? 1 : 0); }},
        {"evtool_spooled_messages", "gauge", "Messages not yet taken by the broker.",
         [](const ChargerFigures& f, double) -> std::optional<double> {
             // No value means the charger has no spool, and Render then writes no sample; a spool
             // that is empty still gives 0.
             if (f.spooled) {
                 return double(*f.spooled);
             }
             return std::nullopt;
         }},
        {"evtool_spool_dropped_total", "counter", "Oldest messages dropped from a full spool.",
         [](const ChargerFigures& f, double) -> std::optional<double> {
             if (f.spoolDropped) {
                 return double(*f.spoolDropped);
             }
             return std::nullopt;
         }},
        {"evtool_last_frame_age_seconds", "gauge", "Seconds since the last accepted frame.",
         [](const ChargerFigures& f, double now) -> std::optional<double> {
             if (f.lastFrameTime) {
                 // Both are seconds since the epoch: a frame at 1000 read at 1005.5 gives 5.5.
                 return now - *f.lastFrameTime;
             }
             return std::nullopt;
         }},
        {"evtool_charge_mode", "gauge", "Charge mode code of the last frame.",
         [](const ChargerFigures& f, double) -> std::optional<double> {
             // lastFrameTime also guards the readings from here on: before the first frame their
             // zeros are only defaults and must not appear as measurements.
             if (f.lastFrameTime) {
                 return double(f.chargeMode);
             }
             return std::nullopt;
         }},
        {"evtool_pack_voltage_volts", "gauge", "Filtered pack voltage of the last frame.",
         [](const ChargerFigures& f, double) -> std::optional<double> {
             if (f.lastFrameTime) {
                 return f.packVoltage;
             }
             return std::nullopt;
         }},
        {"evtool_current_amperes", "gauge", "Filtered charge current of the last frame.",
         [](const ChargerFigures& f, double) -> std::optional<double> {
             if (f.lastFrameTime) {
                 return f.current;
             }
             return std::nullopt;
         }},
        {"evtool_temperature_celsius", "gauge", "Filtered temperatures of the last frame.",
         [](const ChargerFigures& f, double) -> std::optional<double> {
             if (f.lastFrameTime) {
                 return double(f.temperature1);
             }
             return std::nullopt;
         },
         "sensor=\"1\""},
        {"evtool_temperature_celsius", nullptr, nullptr,
         [](const ChargerFigures& f, double) -> std::optional<double> {
             // Second sensor under the same metric name. With no help or type, Render writes no
             // new header, so this row must stay directly after sensor 1 to remain in its group.
             if (f.lastFrameTime) {
                 return double(f.temperature2);
             }
             return std::nullopt;
         },
         "sensor=\"2\""},
        {"evtool_state_of_charge_percent", "gauge", "State of charge of the last frame.",
         [](const ChargerFigures& f, double) -> std::optional<double> {
             if (f.lastFrameTime) {
                 return double(f.stateOfCharge);
             }
             return std::nullopt;
         }},
    };
    return metrics;
}

} // namespace

void TakeReadings(const DecodedTelemetry& decoded, ChargerFigures& figures) {
    // Setting this also releases the reading metrics, which give no value without it. The counters
    // and spool figures are left to the caller.
    figures.lastFrameTime =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    figures.chargeMode = decoded.chargeMode;
    figures.packVoltage = decoded.filteredVoltage;
    figures.current = decoded.filteredCurrent;
    figures.temperature1 = decoded.filteredTemperature1;
    figures.temperature2 = decoded.filteredTemperature2;
    figures.stateOfCharge = decoded.stateOfCharge;
}

void MetricsBoard::Set(const std::string& charger, const ChargerFigures& figures) {
    std::lock_guard lock(mutex_);
    // Replaces the charger's whole entry, so fields the caller left at their defaults overwrite
    // earlier values; a new name adds an entry.
    chargers_[charger] = figures;
}

std::string MetricsBoard::Render(double now) const {
    std::lock_guard lock(mutex_);
    std::string text;
    // Metrics outside, chargers inside: the text format wants all samples of one metric together
    // under a single header. The header is written even when no charger has a value.
    for (const Metric& m : Metrics()) {
        if (m.help != nullptr) {
            text += std::string("# HELP ") + m.name + " " + m.help + "\n";
            text += std::string("# TYPE ") + m.name + " " + m.type + "\n";
        }
        for (const auto& [name, figures] : chargers_) {
            const std::optional<double> v = m.value(figures, now);
            if (!v) {
                continue;
            }
            // A sample comes out as evtool_temperature_celsius{charger="A",sensor="1"} 25.
            text += std::string(m.name) + "{charger=\"" + LabelValue(name) + "\"";
            if (m.extraLabel != nullptr) {
                text += std::string(",") + m.extraLabel;
            }
            text += "} " + Number(*v) + "\n";
        }
    }
    return text;
}

MetricsServer::~MetricsServer() {
    // The request handler holds this object's pointer and reads board_, so serving ends before the
    // members go.
    server_.Stop();
}

bool MetricsServer::Start(const MetricsAddress& address, std::string& error) {
    std::string why;
    if (!server_.Listen(address.host, address.port, why)) {
        error = "cannot serve on " + address.host + ":" + std::to_string(address.port) + ": " + why;
        return false;
    }
    server_.Start(
        [this](const HttpRequest& request) {
            if (request.path != "/metrics") {
                return MakeResponse(404, "metrics are on /metrics\n");
            }
            HttpResponse r = MakeResponse(
                200, board_.Render(std::chrono::duration<double>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()));
            r.type = "text/plain; version=0.0.4; charset=utf-8";
            return r;
        },
        [](const std::string&) { return std::string(); });
    return true;
}
