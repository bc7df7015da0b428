/*
 * Turns the published state of a run into the JSON and HTML a browser gets. Publish stores state
 * and samples under one mutex, and the readers hand out copies, from which the other functions
 * build their text without locking. PageHtml embeds the trends and a first event as JSON, and its
 * script draws both, then handles each message from /events in the same way as that first event.
 * The script finds elements by id and sample values by position, so the markup, the JSON writers
 * and kScript must change together.
 */
#include "cli/web_pages.h"

#include <cmath>
#include <cstdio>

#include "cli/draw_ops_json.h"
#include "telemetry/json_text.h"

namespace {

// The fixed font's cell; a text's baseline sits this far below its top.
constexpr int kCellWidth = win::Surface::kCellWidth;
constexpr int kBaseline = 12;

// A text of the program (each byte a Latin-1 character) for HTML and SVG.
std::string Html(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        // A plain char may be signed, and a byte such as 0xE9 would then be negative and pass for
        // a control character below.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters, line breaks and tabs among them, show as a dot, so each input
            // byte still gives one visible character.
            if (byte < 0x20 || byte == 0x7F) {
                out += '.';
            } else if (byte < 0x80) {
                out += ch;
            } else {
                // Latin-1 codes equal the first 256 of Unicode, so 0x80 to 0xFF need exactly two
                // bytes of UTF-8. For 0xE9 the top two bits give 0xC3 and the low six give 0xA9.
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    }
    return out;
}

std::string Number(double value) {
    // JSON has no NaN or infinity. The script leaves null values out of both the curve and its
    // range.
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[32];
    // Six significant digits are kept, so 1234.567 becomes 1234.57, and the longest result is far
    // shorter than the buffer.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string SampleJson(const ChargeSample& s) {
    // The order is fixed by the script, which reads the time at index 0, the mode at 1 and curve i
    // at 2 + i. TrendsJson lists its fields over the same count, which keeps names and values in
    // step.
    std::string out = "[" + Number(s.seconds) + "," + std::to_string(s.chargeMode);
    for (std::size_t i = 0; i < kDefaultChargeCurveCount; ++i) {
        out += "," + Number(s.values[i]);
    }
    return out + "]";
}

// JSON inside a <script> element: "</" would end the element early.
std::string ScriptData(std::string json) {
    for (std::size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at)) {
        // In a JSON string "\/" means a plain "/", so JSON.parse gives back the original text. The
        // search can go on from the same place because the backslash now parts the two characters.
        json.replace(at, 2, "<\\/");
    }
    return json;
}

std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(text, out);
    return out;
}

constexpr char kStyle[] = R"(
body { font: 14px "DejaVu Sans", sans-serif; margin: 12px; background: #e8e8e8; color: #111; }
nav a { margin-right: 10px; color: #1f4e9c; text-decoration: none; }
nav a.on { font-weight: bold; color: #111; }
nav a u { text-decoration: underline; }
#status { margin: 6px 0; font-family: "DejaVu Sans Mono", monospace; }
#screen { background: #fff; border: 1px solid #888; display: block; }
#screen text { font-size: 13px; white-space: pre; fill: #000; }
#screen text.f { font-family: "DejaVu Sans Mono", monospace; }
#screen text.s { font-family: "DejaVu Sans", sans-serif; }
#screen line { stroke: #000; stroke-width: 1; }
#trends { background: #fff; border: 1px solid #888; display: block; margin-top: 10px; }
#trends text { font: 11px "DejaVu Sans", sans-serif; }
h2 { font-size: 15px; margin: 14px 0 0 0; }
)";

// Draws a stream's events as they come; the page works without it (as first
// served) and with no network but the server's.
constexpr char kScript[] = R"(
(function () {
  const NS = 'http://www.w3.org/2000/svg';
  const query = new URLSearchParams(location.search);
  const token = query.get('token');
  const tq = token ? '&token=' + encodeURIComponent(token) : '';
  const page = document.body.dataset.page;
  const svg = document.getElementById('screen');
  const trendsSvg = document.getElementById('trends');
  const trends = JSON.parse(document.getElementById('trends-data').textContent);
  let updates = 0;

  function el(name, attrs, text) {
    const e = document.createElementNS(NS, name);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function drawScreen(screen) {
    while (svg.childNodes.length > 1) svg.removeChild(svg.lastChild);
    for (const op of screen.ops) {
      if (op.op === 'line') {
        svg.appendChild(el('line', {x1: op.from[0] + 0.5, y1: op.from[1] + 0.5,
                                    x2: op.to[0] + 0.5, y2: op.to[1] + 0.5}));
      } else {
        const attrs = {x: op.x, y: op.y + 12, class: op.font === 'fixed' ? 'f' : 's'};
        if (op.font === 'fixed') {
          attrs.textLength = op.text.length * 8;
          attrs.lengthAdjust = 'spacingAndGlyphs';
        }
        const t = svg.appendChild(el('text', attrs, op.text));
        // Text is opaque on the desktop: it covers what was drawn under it.
        const box = t.getBBox();
        svg.insertBefore(el('rect', {x: op.x, y: op.y, width: box.width, height: 15,
                                     fill: '#fff'}), t);
      }
    }
    document.getElementById('title').textContent = screen.title;
    document.title = screen.title;
  }

  function drawStatus(s) {
    document.getElementById('frames').textContent = s.frames;
    document.getElementById('lockedOn').textContent = s.lockedOn;
    document.getElementById('unLocked').textContent = s.unLocked;
    document.getElementById('state').textContent = s.state;
    const log = document.getElementById('log');
    log.hidden = s.log === null;
    if (s.log !== null) log.textContent = 'Download ' + s.log;
  }

  const modeColours = {1: '#dde8f7', 3: '#dde8f7', 2: '#f7e7d6', 4: '#f7e7d6',
                       254: '#dff2df', 255: '#f7d6d6'};
  function drawTrends() {
    while (trendsSvg.firstChild) trendsSvg.removeChild(trendsSvg.firstChild);
    const samples = trends.samples;
    const W = 640, H = 70, left = 0;
    // As on the desktop: the window keeps its width from the start, so the
    // curves run in from the left, then scroll.
    const first = samples.length ? samples[0][0] : 0;
    const last = samples.length ? samples[samples.length - 1][0] : 0;
    const from = last - first >= 1800 ? last - 1800 : first;
    const x = t => left + W * (t - from) / 1800;
    trends.fields.forEach(function (f, i) {
      const top = i * H;
      trendsSvg.appendChild(el('rect', {x: 0, y: top, width: W, height: H, fill: '#fff'}));
      for (let j = 0; j + 1 < samples.length; ++j) {
        const c = modeColours[samples[j][1]];
        if (c) {
          trendsSvg.appendChild(el('rect', {x: x(samples[j][0]), y: top,
            width: Math.max(0.5, x(samples[j + 1][0]) - x(samples[j][0])), height: H, fill: c}));
        }
      }
      let lo = Infinity, hi = -Infinity, now = null;
      for (const s of samples) {
        const v = s[2 + i];
        if (v === null) continue;
        lo = Math.min(lo, v); hi = Math.max(hi, v); now = v;
      }
      if (hi === lo) { hi += 1; lo -= 1; }
      const y = v => top + H - 6 - (H - 20) * (v - lo) / (hi - lo);
      const points = [];
      for (const s of samples) {
        if (s[2 + i] !== null) points.push(x(s[0]).toFixed(1) + ',' + y(s[2 + i]).toFixed(1));
      }
      trendsSvg.appendChild(el('polyline', {points: points.join(' '), fill: 'none',
        stroke: f.colour, 'stroke-width': 1.5}));
      trendsSvg.appendChild(el('text', {x: 4, y: top + 12, fill: f.colour},
        f.label + (now === null ? '' : ': ' + Math.round(now * 100) / 100 + ' ' + f.unit)));
      if (isFinite(lo)) {
        trendsSvg.appendChild(el('text', {x: W - 4, y: top + 12, 'text-anchor': 'end', fill: '#555'},
          lo.toFixed(1) + ' to ' + hi.toFixed(1) + ' ' + f.unit));
      }
      trendsSvg.appendChild(el('line', {x1: 0, y1: top + H - 0.5, x2: W, y2: top + H - 0.5,
        stroke: '#bbb'}));
    });
    const axis = trends.fields.length * H + 12;
    [[0, 'start'], [15, 'middle'], [30, 'end']].forEach(function (a) {
      trendsSvg.appendChild(el('text', {x: W * a[0] / 30, y: axis, 'text-anchor': a[1],
        fill: '#555'}, Math.round(from / 60 + a[0]) + ' min'));
    });
  }

  function addSample(s) {
    trends.samples.push(s);
    const last = s[0];
    while (trends.samples.length && trends.samples[0][0] < last - 1800) trends.samples.shift();
  }

  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const link = document.querySelector('nav a[data-key="' + e.key.toLowerCase() + '"]');
    if (link) location.href = link.href;
  });

  let trendsDue = false;
  function show(m) {
    drawScreen(m.screen);
    drawStatus(m.status);
    if (m.sample) { addSample(m.sample); trendsDue = true; }
    svg.setAttribute('data-updates', ++updates);
  }
  // The page as it was when served, then each update as it is pushed.
  show(JSON.parse(document.getElementById('first-event').textContent));
  drawTrends();
  const events = new EventSource('/events?page=' + page + tq);
  events.onmessage = function (e) { show(JSON.parse(e.data)); };
  events.onerror = function () {
    document.getElementById('state').textContent = 'no connection to the server; retrying';
  };
  setInterval(function () { if (trendsDue) { trendsDue = false; drawTrends(); } }, 1000);
})();
)";

} // namespace

void WebSnapshot::Publish(WebState state, const std::optional<ChargeSample>& sample) {
    std::lock_guard lock(mutex_);
    // The number follows from the stored state, so whatever version the caller passed in is
    // overwritten. It grows on every call, also when there is no sample.
    state.version = state_.version + 1;
    state_ = std::move(state);
    if (!sample) {
        return;
    }
    // The newest sample stands for its step until the step is over.
    const std::size_t n = trends_.size();
    // The step is measured from the last sample but one, since the last is still being replaced.
    // With 10.0 and 10.1 stored, a sample at 10.2 is only 0.2 s after 10.0 and replaces 10.1. One
    // at 10.3 is 0.3 s after it and is appended, which settles 10.2 for good.
    if (n >= 2 && sample->seconds - trends_[n - 2].seconds < kTrendStep) {
        trends_.back() = *sample;
    } else {
        trends_.push_back(*sample);
    }
    // Age counts from the sample just stored, not from a clock, so the trends stand still while no
    // samples come. One exactly 1800 s old is kept, the same limit as in the script's addSample.
    while (!trends_.empty() && trends_.front().seconds < sample->seconds - kTrendSeconds) {
        trends_.pop_front();
    }
}

WebState WebSnapshot::State() const {
    // The lock covers this one copy. A Publish may come between a call to State and a call to
    // Trends or Latest, so their results need not belong to the same moment.
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<ChargeSample> WebSnapshot::Trends() const {
    std::lock_guard lock(mutex_);
    return {trends_.begin(), trends_.end()};
}

std::optional<ChargeSample> WebSnapshot::Latest() const {
    std::lock_guard lock(mutex_);
    if (trends_.empty()) {
        return std::nullopt;
    }
    return trends_.back();
}

const WebScreen* FindScreen(const WebState& state, const std::string& key) {
    for (const WebScreen& s : state.screens) {
        // Either the decimal id or the single letter matches, the letter in its exact case, and
        // the first match wins. The pointer goes into state.screens, so the caller must keep that
        // state alive and unchanged while using it.
        if (key == std::to_string(s.id) || (key.size() == 1 && key[0] == s.key)) {
            return &s;
        }
    }
    return nullptr;
}

std::string ScreenJson(const WebScreen& screen) {
    std::string out = "{\"page\":" + std::to_string(screen.id) +
                      ",\"title\":" + JsonString(screen.title) + ",\"ops\":[";
    for (std::size_t i = 0; i < screen.ops.size(); ++i) {
        out += (i > 0 ? "," : "") + DrawOpJson(screen.ops[i]);
    }
    return out + "]}";
}

std::string StatusJson(const WebState& state) {
    // frameJson goes in as it stands, so it must already be a complete JSON value such as null or
    // an object, or the browser cannot parse the event around it. An empty log name becomes null,
    // on which the script hides the download link.
    return "{\"frames\":" + std::to_string(state.frames) +
           ",\"lockedOn\":" + std::to_string(state.lockedOn) +
           ",\"unLocked\":" + std::to_string(state.unLocked) +
           ",\"state\":" + JsonString(state.state) + ",\"source\":" + JsonString(state.source) +
           ",\"log\":" + (state.logName.empty() ? "null" : JsonString(state.logName)) +
           ",\"frame\":" + state.frameJson + "}";
}

std::string TrendsJson(const std::vector<ChargeSample>& samples) {
    std::string out = "{\"fields\":[";
    for (std::size_t i = 0; i < kDefaultChargeCurveCount; ++i) {
        const ChargeCurveField& f = kChargeCurveFields[i];
        char colour[8];
        // The '#', six digits and the closing zero fill the 8 bytes exactly. The zero padding
        // matters for dark colours: 0x1F must come out as #00001f to be a valid colour.
        std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(f.rgb));
        out += std::string(i > 0 ? "," : "") + "{\"name\":" + JsonString(f.Name()) +
               ",\"label\":" + JsonString(f.label) + ",\"unit\":\"" + f.unit + "\",\"colour\":\"" +
               colour + "\"}";
    }
    out += "],\"samples\":[";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out += (i > 0 ? "," : "") + SampleJson(samples[i]);
    }
    // With no samples yet the list is empty but the fields are still there, so the script can draw
    // the empty bands and the axis.
    return out + "]}";
}

std::string EventJson(const WebState& state, const WebScreen& screen,
                      const std::optional<ChargeSample>& sample) {
    // The script's show function reads exactly these three names. A null sample means it redraws
    // the page and the status but adds nothing to the trends.
    return "{\"status\":" + StatusJson(state) + ",\"screen\":" + ScreenJson(screen) +
           ",\"sample\":" + (sample ? SampleJson(*sample) : "null") + "}";
}

std::string PageHtml(const WebState& state, const WebScreen& screen,
                     const std::vector<ChargeSample>& trends, const std::string& tokenQuery) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                      "<title>" +
                      Html(screen.title) + "</title><style>" + kStyle +
                      "</style></head>\n<body data-page=\"" + std::to_string(screen.id) +
                      "\">\n<nav>";
    for (const WebScreen& s : state.screens) {
        std::string name = Html(s.name);
        // Looks for the menu letter as a capital: for 'h' in "Charge History" it finds the H at 7,
        // not the h at 1, and underlines that. The search runs on the unescaped name and the three
        // pieces are escaped after the split, since escaping first would shift positions and could
        // match inside an entity.
        const std::size_t at = s.name.find(static_cast<char>(std::toupper(s.key)));
        if (at != std::string::npos) {
            name = Html(s.name.substr(0, at)) + "<u>" + Html(s.name.substr(at, 1)) + "</u>" +
                   Html(s.name.substr(at + 1));
        }
        // The script's key handler finds the link through data-key. tokenQuery follows an existing
        // parameter, so it must bring its own '&'.
        out += "<a href=\"/?page=" + std::to_string(s.id) + tokenQuery + "\" data-key=\"" +
               std::string(1, s.key) + "\"" + (s.id == screen.id ? " class=\"on\"" : "") + ">" +
               name + "</a>";
    }
    // The script fills these ids without checking that they exist, so the log link stays in the
    // page, hidden, even when nothing is recorded. The white rect must remain the first child of
    // the screen drawing, as drawScreen removes everything after it. The trends height of 366
    // holds five bands of 70, which make 350, and the axis labels at 362; a further curve needs
    // more.
    out += "</nav>\n<div id=\"status\"><b id=\"title\">" + Html(screen.title) +
           "</b><br>frames <span id=\"frames\">" + std::to_string(state.frames) +
           "</span> &middot; Locked-On <span id=\"lockedOn\">" + std::to_string(state.lockedOn) +
           "</span> &middot; UnLocked <span id=\"unLocked\">" + std::to_string(state.unLocked) +
           "</span> &middot; <span id=\"state\">" + Html(state.state) + "</span> &middot; " +
           Html(state.source) + " &middot; <a id=\"log\" href=\"/log?download=1" + tokenQuery +
           "\"" + (state.logName.empty() ? " hidden" : "") + ">Download " + Html(state.logName) +
           "</a></div>\n" +
           "<svg id=\"screen\" xmlns=\"http://www.w3.org/2000/svg\" xml:space=\"preserve\" "
           "width=\"640\" height=\"450\" viewBox=\"0 0 640 450\"><rect width=\"640\" "
           "height=\"450\" fill=\"#fff\"/></svg>" +
           "\n<h2>Trends, last 30 minutes</h2>\n"
           "<svg id=\"trends\" xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" "
           "height=\"366\" viewBox=\"0 0 640 366\"></svg>\n"
           "<script id=\"trends-data\" type=\"application/json\">";
    // Both data elements must come before the script, which runs as soon as it is parsed and reads
    // them at once. The first event carries no sample because the trends already hold the history,
    // and show would add the newest one a second time.
    out += ScriptData(TrendsJson(trends)) +
           "</script>\n<script id=\"first-event\" type=\"application/json\">" +
           ScriptData(EventJson(state, screen, std::nullopt)) + "</script>\n<script>" + kScript +
           "</script>\n</body></html>\n";
    return out;
}
