// What evtool serve shows in a browser, as plain data and the texts sent:
// the pages drawn from their draw lists, the status of the run, the charge
// samples of the last 30 minutes. The program's thread publishes a snapshot
// after frames; the server's thread writes JSON and HTML from a copy.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "telemetry/charge_curve.h"

// One page as the desktop would draw it for the last frame: its title, then
// its labels and values at the client area's pixels.
struct WebScreen {
    int id = 0;
    char key = 0;     // the Display menu's letter
    std::string name; // the menu text without '&'
    std::string title;
    std::vector<win::DrawOp> ops;
};

struct WebState {
    std::uint64_t frames = 0; // accepted so far
    std::uint32_t lockedOn = 0;
    std::uint32_t unLocked = 0;
    std::string state = "live"; // "live", "ended" or "lost"
    std::string source;         // the SOURCE text
    std::string logPath;        // the log being recorded, empty: none
    std::string logName;        // its file name
    std::string frameJson;      // the decode line of the last frame, "null" before one
    std::vector<WebScreen> screens;
    std::uint64_t version = 0; // bumped by each publish
};

// The charge samples of the last kTrendSeconds, thinned to one per kTrendStep.
inline constexpr double kTrendSeconds = 30 * 60;
inline constexpr double kTrendStep = 0.25;

class WebSnapshot {
  public:
    // Program thread. Replaces the state (its version is set here) and adds
    // the sample, if any, forgetting those older than 30 minutes before it.
    void Publish(WebState state, const std::optional<ChargeSample>& sample);
    // Any thread: copies.
    WebState State() const;
    std::vector<ChargeSample> Trends() const;
    // The newest sample, if any.
    std::optional<ChargeSample> Latest() const;

  private:
    mutable std::mutex mutex_;
    WebState state_;
    std::deque<ChargeSample> trends_;
};

// The screen of page `id` in `state`, or null. `key` may be the page id or
// its menu letter.
const WebScreen* FindScreen(const WebState& state, const std::string& key);

// {"page":105,"title":"..","ops":[...]} with the ops as evtool render writes them.
std::string ScreenJson(const WebScreen& screen);
// {"frames":..,"lockedOn":..,"unLocked":..,"state":"..","log":".."|null,"frame":{...}|null}
std::string StatusJson(const WebState& state);
// {"fields":[{"name","label","unit","colour"}...],"samples":[[t,mode,v1..v5]...]},
// t in seconds since the server started, a value null where none was measured.
std::string TrendsJson(const std::vector<ChargeSample>& samples);
// One event of a page's stream: {"status":{..},"screen":{..},"sample":[..]|null}.
std::string EventJson(const WebState& state, const WebScreen& screen,
                      const std::optional<ChargeSample>& sample);

// The whole page: page links, status, the live page and the trends chart,
// both drawn as SVG by the page's script from the draw list and the samples
// served with it, then from each update pushed.
// `tokenQuery` ("" or "&token=...") goes on every link the page makes.
std::string PageHtml(const WebState& state, const WebScreen& screen,
                     const std::vector<ChargeSample>& trends, const std::string& tokenQuery);
