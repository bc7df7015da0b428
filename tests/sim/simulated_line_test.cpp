// The simulated line through the monitor's own receive path: lock-on at
// once, frames that decode to what the controller meant, faults counted as
// unlocked, and a recorded session with every tracked mode in its header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "log/log_commands.h"
#include "log/log_state.h"
#include "pages/page_dispatch.h"
#include "platform/messages.h"
#include "serial/lock_on.h"
#include "sim/simulated_line.h"
#include "telemetry/decode_frame.h"
#include "telemetry/decoded_fields.h"
#include "tests/serial/replay_run.h"
#include "tests/sim/session_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

sim::SimulatorOptions Options(unsigned faults, std::uint32_t seed = 3, unsigned step = 10) {
    sim::SimulatorOptions o;
    o.faults = faults;
    o.seed = seed;
    o.step = step;
    return o;
}

bool HoldsHeader(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i + 2 < count; ++i) {
        if (bytes[i] == kHeader0 && bytes[i + 1] == kHeader1 && bytes[i + 2] == kHeader2) {
            return true;
        }
    }
    return false;
}

// Every field of `decoded` equals the one `meant` states.
void ExpectDecodedAsMeant(const DecodedTelemetry& decoded, const DecodedTelemetry& meant,
                          std::size_t frame) {
    for (const auto& field : kDecodedFields) {
        EXPECT_EQ(DecodedFieldJson(field, decoded), DecodedFieldJson(field, meant))
            << field.name << ", frame " << frame;
    }
}

TEST(SimulatedLine, LocksOnAtOnceAndDecodesToTheValuesItMeant) {
    const auto session = WholeSession(3);
    const Bytes capture = sim::SimulatedCapture(Options(0), session.size());
    ASSERT_EQ(capture.size(), session.size() * kFrameSize);

    const RunResult run = RunReplay(capture);
    ASSERT_TRUE(run.connected);
    EXPECT_EQ(run.unLocked, 0u);
    EXPECT_EQ(run.lockedOn, session.size());
    ASSERT_EQ(run.frames.size(), session.size());
    DecodedTelemetry decoded;
    for (std::size_t i = 0; i < session.size(); ++i) {
        EXPECT_EQ(run.frames[i].offset, i * kFrameSize);
        ASSERT_EQ(run.frames[i].frame, session[i].frame) << "frame " << i;
        DecodeFrame(run.frames[i].frame, decoded);
        // A frame of the power-up delay leaves the measurements as they were.
        if (session[i].meant.chargeMode != 0) {
            ExpectDecodedAsMeant(decoded, session[i].meant, i);
        }
    }
}

struct FaultCase {
    const char* name;
    unsigned faults;
    std::uint32_t unLockedPerFault;
    std::uint32_t framesLostPerFault;
};

TEST(SimulatedLine, LineFaultsAreCountedAsUnlocked) {
    constexpr std::uint64_t kFrames = 1500;
    const FaultCase cases[] = {
        // In phase but unrecognisable: two failed reads, the next two frames lost with it.
        {"damaged", sim::kDamagedFrame, 2, 3},
        // The short frame is taken, its successor's start with it; the scan then
        // lands after the next header.
        {"dropped", sim::kDroppedBytes, 1, 2},
        // The scan finds the header after the noise and skips that frame.
        {"noise", sim::kNoiseBurst, 1, 1},
        // Fault mode is the controller's, not the line's: every frame arrives.
        {"fault255", sim::kFaultMode, 0, 0},
    };
    for (const auto& c : cases) {
        sim::SimulatorOptions o = Options(c.faults, 9);
        o.frames = kFrames;
        sim::SimulatedLine line(o);
        Bytes stream;
        while (line.NextFrameBytes(stream)) {
        }
        for (const auto& fault : line.Faults()) {
            EXPECT_EQ(fault.kind, c.faults) << c.name;
        }
        if (c.unLockedPerFault > 0) {
            ASSERT_GE(line.Faults().size(), 10u) << c.name;
        }
        // The counts below hold while no frame's body looks like a header.
        sim::SimulatedChargeController clean(9, 10, (c.faults & sim::kFaultMode) != 0);
        for (std::uint64_t i = 0; i < kFrames; ++i) {
            const TelemetryFrame f = clean.NextFrame();
            ASSERT_FALSE(HoldsHeader(f.data() + 1, kFrameSize - 1)) << "frame " << i;
        }

        const RunResult run = RunReplay(stream);
        const auto faults = static_cast<std::uint32_t>(line.Faults().size());
        EXPECT_EQ(run.unLocked, c.unLockedPerFault * faults) << c.name;
        EXPECT_EQ(run.lockedOn, kFrames - c.framesLostPerFault * faults) << c.name;
    }
}

TEST(SimulatedLine, AllFaultsTogetherAreCountedKindByKind) {
    sim::SimulatorOptions o = Options(sim::kAllFaults, 12);
    o.frames = 2000;
    sim::SimulatedLine line(o);
    Bytes stream;
    while (line.NextFrameBytes(stream)) {
    }
    std::uint32_t expected = 0;
    std::set<unsigned> kinds;
    for (const auto& fault : line.Faults()) {
        expected += fault.kind == sim::kDamagedFrame ? 2 : 1;
        kinds.insert(fault.kind);
    }
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(RunReplay(stream).unLocked, expected);
}

class TempLog {
  public:
    TempLog() {
        char pattern[] = "/tmp/evsim-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        dir_ = made != nullptr ? made : "/tmp";
    }
    ~TempLog() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path() const { return dir_ + "/SIM.EV"; }

  private:
    std::string dir_;
};

std::uint32_t FieldAt(const Bytes& log, std::size_t offset) {
    return std::uint32_t{log[offset]} << 24 | std::uint32_t{log[offset + 1]} << 16 |
           std::uint32_t{log[offset + 2]} << 8 | log[offset + 3];
}

TEST(SimulatedLine, ARecordedSessionFillsEveryTrackedModeOfTheLogHeader) {
    // One whole session and a little of the next, with the fault mode, so
    // that the last mode has frames recorded after it.
    const std::uint64_t frames = WholeSession(4, 10, true).size() + 20;
    const Bytes capture = sim::SimulatedCapture(Options(sim::kAllFaults, 4), frames);

    TempLog dir;
    {
        ReceiveSession session(capture);
        session.Host().fileAnswers.push_back({dir.Path()});
        win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
        ASSERT_STRNE(logPath, "");
        ASSERT_TRUE(session.Connect());
        session.Run();
        for (std::size_t k = 0; k < kTrackedModeCount; ++k) {
            EXPECT_NE(logStatistics.firstRecord[k], 0u) << "mode " << +kTrackedModes[k].code;
            EXPECT_GE(logStatistics.lastRecord[k], logStatistics.firstRecord[k]);
        }
        win::SendMessage(session.Window(), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    }
    std::ifstream in(dir.Path(), std::ios::binary);
    const Bytes log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(log.size(), 2 * kFrameSize);
    for (const auto& mode : kTrackedModes) {
        const std::uint32_t first = FieldAt(log, mode.firstOffset);
        const std::uint32_t last = FieldAt(log, mode.lastOffset);
        EXPECT_NE(first, 0u) << "mode " << +mode.code;
        // The index names a record of that mode.
        ASSERT_LT((std::size_t{last} + 1) * kFrameSize, log.size() + 1);
        EXPECT_EQ(log[first * kFrameSize + kChargeModeOffset], mode.code);
        EXPECT_EQ(log[last * kFrameSize + kChargeModeOffset], mode.code);
    }
}

} // namespace
