/*
 * Parses text such as "speed=20,faults=damaged,noise,seed=7" into SimulatorOptions.
 * ParseSimulatorOptions cuts it at the commas and hands each name=value item to ReadOption, except
 * that fault words are collected and go to ReadFaults together at the end. The first error stops
 * the parse with a message, and the result is built in a local object that replaces the caller's
 * only on success.
 */
#include "sim/simulator_options.h"

#include <cctype>
#include <charconv>
#include <set>
#include <vector>

namespace sim {

namespace {

// Each kind must be a nonzero bit: ReadFaults ORs them together and takes 0 to mean an unknown
// name.
struct FaultName {
    const char* name;
    unsigned kind;
};
constexpr FaultName kFaultNames[] = {
    {"damaged", kDamagedFrame},
    {"dropped", kDroppedBytes},
    {"noise", kNoiseBurst},
    {"fault255", kFaultMode},
};

constexpr char kOptionList[] = "speed, faults, seed, step, frames";

// The number must fill the whole text: "12x" fails because parsing stops at the x. Empty text,
// leading spaces, a plus sign and values too large for T fail too, so T sets the range where the
// caller tests none.
template <class T> bool ReadWhole(std::string_view text, T& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

bool ReadFaults(const std::vector<std::string_view>& names, unsigned& faults, std::string& error) {
    const std::string expected = "faults takes on, off or a list of damaged, dropped, noise, "
                                 "fault255";
    // "on" and "off" count only when alone; in "on,noise" the word "on" is refused as an unknown
    // fault.
    if (names.size() == 1 && (names[0] == "on" || names[0] == "off")) {
        faults = names[0] == "on" ? kAllFaults : 0;
        return true;
    }
    faults = 0;
    for (const auto name : names) {
        unsigned kind = 0;
        for (const auto& known : kFaultNames) {
            if (name == known.name) {
                kind = known.kind;
            }
        }
        if (kind == 0) {
            error = expected + "; '" + std::string(name) + "' is none of them";
            return false;
        }
        // Naming a fault twice changes nothing, as its bit is already set.
        faults |= kind;
    }
    return true;
}

bool ReadOption(std::string_view name, std::string_view value, SimulatorOptions& o,
                std::string& error) {
    if (name == "speed") {
        // from_chars for doubles is not in every library this builds with.
        const std::string v(value);
        // stod stores how many characters it used. "20x" uses 2 of 3 and is refused; a throw
        // leaves 0, which cannot match a text that is not empty.
        std::size_t used = 0;
        double speed = 0;
        try {
            speed = std::stod(v, &used);
        } catch (...) {
            used = 0;
        }
        // The first character must be a digit or a point because stod would also take leading
        // spaces, signs, "inf" and "nan".
        if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '.') ||
            used != v.size() || !(speed >= kMinSpeed && speed <= kMaxSpeed)) {
            error = "speed takes a number from 0.001 to 1000, not '" + v + "'";
            return false;
        }
        o.speed = speed;
    } else if (name == "seed") {
        if (!ReadWhole(value, o.seed)) {
            error =
                "seed takes a whole number from 0 to 4294967295, not '" + std::string(value) + "'";
            return false;
        }
    } else if (name == "step") {
        // Read into a local first, so that `o.step` only takes a value within range.
        unsigned step = 0;
        if (!ReadWhole(value, step) || step < 1 || step > 60) {
            error = "step takes whole seconds from 1 to 60, not '" + std::string(value) + "'";
            return false;
        }
        o.step = step;
    } else if (name == "frames") {
        if (!ReadWhole(value, o.frames)) {
            error = "frames takes a whole number (0: no end), not '" + std::string(value) + "'";
            return false;
        }
    } else {
        error = "unknown option '" + std::string(name) + "' (options: " + kOptionList + ")";
        return false;
    }
    return true;
}

} // namespace

bool ParseSimulatorOptions(std::string_view text, SimulatorOptions& options, std::string& error) {
    // Starts from the defaults, not from the caller's values, so an option left out of the text is
    // reset.
    SimulatorOptions o;
    std::set<std::string_view> seen;
    std::vector<std::string_view> faultNames;
    bool inFaults = false;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            // A bare word goes on with the fault list before it.
            if (!inFaults || item.empty()) {
                error =
                    "'" + std::string(item) + "' is not name=value (options: " + kOptionList + ")";
                return false;
            }
            faultNames.push_back(item);
            continue;
        }
        const std::string_view name = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        if (!seen.insert(name).second) {
            error = "option '" + std::string(name) + "' is given twice";
            return false;
        }
        // Any other option closes the fault list: in "faults=noise,seed=7,dropped" the last word
        // is refused.
        inFaults = name == "faults";
        if (inFaults) {
            faultNames.push_back(value);
        } else if (!ReadOption(name, value, o, error)) {
            return false;
        }
    }
    // Read only after the loop, since whether "on" or "off" is allowed depends on how many words
    // the list has.
    if (!faultNames.empty() && !ReadFaults(faultNames, o.faults, error)) {
        return false;
    }
    options = o;
    return true;
}

} // namespace sim
