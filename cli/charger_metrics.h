// What a fleet's monitoring scrapes of each charger (Prometheus text format),
// and the loopback HTTP server that serves it on /metrics.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "cli/command_options.h"
#include "cli/http_server.h"
#include "telemetry/decoded_telemetry.h"

// One charger's figures as the program knows them now.
struct ChargerFigures {
    std::uint64_t accepted = 0;
    std::uint64_t unlocked = 0;
    std::uint64_t overruns = 0;
    std::uint64_t reconnects = 0;
    double gapSeconds = 0;
    bool sourceUp = true;
    std::optional<std::uint64_t> spooled; // only where messages are spooled
    std::optional<std::uint64_t> spoolDropped;
    // Seconds since the epoch of the last accepted frame; none before the first.
    std::optional<double> lastFrameTime;
    // The main readings of the last accepted frame.
    unsigned chargeMode = 0;
    double packVoltage = 0;
    double current = 0;
    int temperature1 = 0;
    int temperature2 = 0;
    unsigned stateOfCharge = 0;
};

// Takes the main readings of a frame just accepted, stamped with the time now.
void TakeReadings(const DecodedTelemetry& decoded, ChargerFigures& figures);

// The figures of every charger by name. Any thread.
class MetricsBoard {
  public:
    void Set(const std::string& charger, const ChargerFigures& figures);
    // The exposition text at `now` (seconds since the epoch).
    std::string Render(double now) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, ChargerFigures> chargers_;
};

// Answers GET /metrics with the board's text on the HTTP server's thread;
// anything else gets 404.
class MetricsServer {
  public:
    explicit MetricsServer(const MetricsBoard& board) : board_(board) {}
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts serving; false with `error` saying why (in use, not
    // an address of this machine).
    bool Start(const MetricsAddress& address, std::string& error);

  private:
    const MetricsBoard& board_;
    HttpServer server_;
};
