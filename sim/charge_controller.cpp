/*
 * Simulates a charge controller that charges a battery model through a sequence of phases, one
 * session after another, and reports its state as telemetry frames. NextFrame writes the present
 * state into meant_, encodes it, and then lets Advance move time on by one step. Advance charges
 * the pack with the current chosen at the end of the previous step, decides whether a phase ends
 * or a fault begins, and picks the next current. Everything random comes from one seeded
 * generator, so the same seed, step and fault mode give the same frames.
 */
#include "sim/charge_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/frame_encoder.h"
#include "telemetry/telemetry_frame.h"

namespace sim {

namespace {

// The controller's converters: counts per volt and per amp, as its frames
// state them (4900 / 10000 and 10500 / 1000).
constexpr double kVoltageScale = 4900.0 / 10000;
// One voltage count is about 2.04 V and one current count about 0.095 A, so a byte reaches some
// 520 V and 24.3 A.
constexpr double kCurrentScale = 10500.0 / 1000;

// Settings, in the counts the controller keeps them in.
struct ModeSetting {
    // Hours and minutes together limit the time a mode may run, summed over the whole session: 1
    // and 30 make 5400 seconds.
    unsigned maxHours;
    unsigned maxMinutes;
    int setPoint;  // current counts in modes 1 and 3, voltage counts in 2 and 4
    int tripPoint; // the other quantity
};
// Indexed by mode number. The empty entry 0 serves the modes that are not regulated, so that
// Advance can take a reference without a special case.
constexpr ModeSetting kModeSettings[5] = {
    {},
    {2, 0, 137, 184}, // 13.0 A up to 375.5 V (2.41 V a cell)
    {1, 30, 184, 16}, // 375.5 V down to 1.5 A
    {1, 30, 64, 188}, // 4 levels of 1.5 A, each up to 383.7 V
    {0, 45, 176, 5},  // 359.2 V (2.30 V a cell) down to 0.5 A
};
// Levels times counts per level must equal the mode 3 set point above: 4 * 16 = 64. The current
// then steps down through 64, 48, 32 and 16 counts, or about 6.1, 4.6, 3.0 and 1.5 A.
constexpr unsigned kMode3Levels = 4;
constexpr int kMode3CountsPerLevel = 16;
constexpr unsigned kLevelDelaySeconds = 60;
constexpr unsigned kLevelLimitSeconds = 20 * 60;
constexpr unsigned kMode24DelaySeconds = 30;
constexpr int kMode1ReturnPercent = 40;
constexpr int kModes12ReturnPercent = 40;
// The voltage, temperature, amp-minute and charging-hour limits that follow are stated in the
// frames and play no part in ending a phase.
constexpr int kMaxVoltageCounts = 195;
constexpr int kMinVoltageCounts = 134;
constexpr int kMaxTempCompCounts = 196;
constexpr int kMinTempCompCounts = 167;
constexpr std::int16_t kMaxAmpMinutes = 2000;
constexpr std::int16_t kAmpMinutesPerAmpHour = 60;
constexpr std::int16_t kMaxTemperature = 50;
constexpr std::int16_t kMinTemperature = 0;
constexpr unsigned kMaxChargingHours = 8;
// For 156 cells this makes -0.468 V per degree: a pack at 15 degrees is charged to 4.68 V more
// than at 25, one at 35 to 4.68 V less.
constexpr double kCompVoltsPerCellDegree = -0.003;
constexpr double kCompReference = 25;
constexpr std::uint16_t kOutputPowerRating = 660; // 6.60 kW
constexpr std::uint16_t kMinOutputPower = 50;
constexpr unsigned kErrorGain = 24;
constexpr unsigned kFaultSeconds = 60;
constexpr unsigned kBrownOutSeconds = 20;
constexpr unsigned kBrownOutRecoverySeconds = 30;
constexpr std::uint8_t kBrownOutStatus = 0x16;
constexpr unsigned kWakeUpMinutes = 480;
// Faults that leave the measurements believable: the charge simply stops.
constexpr std::uint8_t kFaultStatuses[] = {0x0E, 0x26, 0x2A, 0xC6};

constexpr char kProgramName[] = " SCMSIM1";
constexpr char kRevisionDate[] = "04/17/96";

// J1850 interface status bits.
constexpr std::uint8_t kStatusIfr = 0x08;
constexpr std::uint8_t kStatusCrc = 0x04;
constexpr std::uint8_t kStatusTransmitted = 0x30;
constexpr std::uint8_t kStatusReceiverError = 0x80;

// Takes a long, so that a result of lround is limited before it is narrowed to int.
int Clamp(long value, int lo, int hi) {
    return static_cast<int>(std::clamp<long>(value, lo, hi));
}

// What the converters make of a quantity, and what the counts stand for, in
// the arithmetic the monitor decodes them with.
int VoltCounts(double volts) {
    return Clamp(std::lround(volts * kVoltageScale), 0, 255);
}
double VoltsOf(int counts) {
    return counts / kVoltageScale;
}
std::uint16_t RoundedVoltsOf(int counts) {
    // Adding a half before the cut rounds to the nearest volt: 184 counts are 375.51 V and give
    // 376, 134 counts are 273.47 V and give 273.
    return static_cast<std::uint16_t>(static_cast<long>(counts / kVoltageScale + 0.5));
}
int AmpCounts(double amps) {
    return Clamp(std::lround(amps * kCurrentScale), 0, 255);
}
double AmpsOf(int counts) {
    return counts / kCurrentScale;
}
std::int16_t Degrees(double temperature) {
    return static_cast<std::int16_t>(std::lround(temperature));
}
double AmpHoursOf(std::uint16_t ampMinutes) {
    return ampMinutes != 0 ? ampMinutes / static_cast<double>(kAmpMinutesPerAmpHour) : 0.0;
}
std::uint16_t AmpMinutes(double ampSeconds) {
    // Cuts off the unfinished minute: 13 A for 10 minutes are 7800 ampere-seconds and give 130,
    // while 59 ampere-seconds give 0. The result must stay below 65536.
    return static_cast<std::uint16_t>(ampSeconds / 60);
}

void PutTime(unsigned seconds, std::uint16_t& h, std::uint16_t& m, std::uint16_t& s) {
    // Just the hours are capped, to fit a byte; 5405 seconds become 1, 30 and 5.
    h = static_cast<std::uint16_t>(std::min(seconds / 3600, 255u));
    m = static_cast<std::uint16_t>(seconds / 60 % 60);
    s = static_cast<std::uint16_t>(seconds % 60);
}

bool IsRegulated(std::uint8_t mode) {
    // Also guards the per-mode arrays: modes such as 128 or 255 lie outside them and must not be
    // used as an index.
    return mode >= 1 && mode <= 4;
}

} // namespace

SimulatedChargeController::SimulatedChargeController(std::uint32_t seed, unsigned step,
                                                     bool faultMode)
    : random_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull), step_(std::max(step, 1u)),
      faultMode_(faultMode) {
    StartSession();
}

// splitmix64: the same numbers from every standard library.
double SimulatedChargeController::NextUniform() {
    // Each call moves the shared state on, so adding, removing or reordering a draw changes every
    // number after it.
    std::uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fill a double's precision exactly and give a value from 0 up to, but not
    // including, 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void SimulatedChargeController::StartSession() {
    // Runs from the constructor and whenever the last phase has ended. The generator and frame_
    // are not reset, so the next session differs and the frame cycle goes on unbroken.
    ++session_;
    // The pack comes back from a drive part-discharged, at the day's temperature.
    initialSoc_ = 0.2 + 0.2 * NextUniform();
    const double ambient = 12 + 12 * NextUniform();
    battery_ = BatteryModel(BatteryPack{}, initialSoc_, ambient);
    phase_ = 0;
    phaseSeconds_ = 0;
    amps_ = 0;
    modeSeconds_ = {};
    modeAmpSeconds_ = {};
    otherAmpSeconds_ = 0;
    chargingSeconds_ = 0;
    levelsRemaining_ = kMode3Levels;
    levelSeconds_ = 0;
    // Taken without current from a fresh pack, so it is the resting voltage. The filters start at
    // the true values and need no time to settle.
    startupVolts_ = battery_.Voltage(0);
    filteredVolts_ = startupVolts_;
    filteredAmps_ = 0;
    filteredTemp1_ = battery_.Temperature1();
    filteredTemp2_ = battery_.Temperature2();
    justEntered_ = true;
    timedOut_ = false;
    faultSeen_ = false;
    completionSeen_ = false;
    ratingSent_ = false;
    // Falls 300 to 899 seconds into mode 2.
    brownOutAt_ = 300 + static_cast<unsigned>(600 * NextUniform());
    brownOutElapsed_ = 0;
    brownOutRecovery_ = 0;
    brownOutDone_ = false;
    interruption_ = Interruption::None;
    interruptionSeconds_ = 0;
    // Falls 600 to 5399 seconds into the charge. Time and status are drawn without fault mode too,
    // so switching it on leaves the number sequence as it is.
    faultAt_ = 600 + static_cast<unsigned>(4800 * NextUniform());
    faultDone_ = false;
    faultStatus_ = kFaultStatuses[static_cast<std::size_t>(NextUniform() * 4) % 4];
}

std::uint8_t SimulatedChargeController::Mode() const {
    // An interruption hides the phase without changing phase_, so the charge later resumes in the
    // phase it was in.
    switch (interruption_) {
    case Interruption::Fault:
        return 255;
    case Interruption::Restart:
        return 0;
    case Interruption::None:
        break;
    }
    return kSessionPhases[phase_].mode;
}

double SimulatedChargeController::CompensatedVolts(double volts) const {
    // At 35 degrees 375.5 V become about 370.8 V. Called with 0 it yields the offset alone, which
    // StateFrame reports.
    return volts + kCompVoltsPerCellDegree * (battery_.Temperature1() - kCompReference) *
                       battery_.Pack().cells;
}

double SimulatedChargeController::CurrentFor(std::uint8_t mode) const {
    const bool brownOut = brownOutElapsed_ > 0 && brownOutElapsed_ < kBrownOutSeconds;
    if (brownOut) {
        return 0;
    }
    const double bulk = AmpsOf(kModeSettings[1].setPoint);
    switch (mode) {
    case 1:
        return bulk;
    case 2:
    case 4:
        // The pack draws what holds it at the compensated voltage, but no more than the 13 A of
        // mode 1. As it fills, this current falls towards the trip point.
        return std::min(
            bulk, battery_.CurrentAt(CompensatedVolts(VoltsOf(kModeSettings[mode].setPoint))));
    case 3:
        return AmpsOf(static_cast<int>(levelsRemaining_) * kMode3CountsPerLevel);
    default:
        // Outside the regulated modes the phase table sets the current, which is 0 during a fault
        // or the restart after it.
        return interruption_ == Interruption::None ? kSessionPhases[phase_].amps : 0;
    }
}

TelemetryFrame SimulatedChargeController::NextFrame() {
    // State first, time second: a session's opening frame shows it at second 0, and a change made
    // by Advance shows in the next frame.
    StateFrame();
    const TelemetryFrame frame = EncodeFrame(meant_);
    ++frame_;
    Advance();
    return frame;
}

void SimulatedChargeController::Advance() {
    // Read once at the top, because the step just spent belongs to this mode even if the phase
    // changes further down.
    const std::uint8_t mode = Mode();
    const unsigned dt = step_;
    battery_.Charge(amps_, dt);
    if (IsRegulated(mode)) {
        modeSeconds_[mode] += dt;
        modeAmpSeconds_[mode] += amps_ * dt;
    } else if (mode != 0) {
        otherAmpSeconds_ += amps_ * dt;
    }
    // Leaves out mode 0 in phase 0. The restart after a fault shows mode 0 as well, but counts as
    // charging time once phase_ is past 0.
    if (mode != 0 || phase_ != 0) {
        chargingSeconds_ += dt;
    }
    // Cleared before the decisions below may set it again, so the flag marks a single frame for
    // each entry.
    justEntered_ = false;

    // The filters run at the converters' rate; over a frame they come most of the way.
    filteredVolts_ += (battery_.Voltage(amps_) - filteredVolts_) * 0.6;
    filteredAmps_ += (amps_ - filteredAmps_) * 0.6;
    filteredTemp1_ += (battery_.Temperature1() - filteredTemp1_) * 0.5;
    filteredTemp2_ += (battery_.Temperature2() - filteredTemp2_) * 0.5;

    // A fault lasts 60 seconds, then the restart as long as phase 0. The early return keeps
    // phaseSeconds_, the level timer and the brown-out counters still, so the phase continues
    // where it stopped.
    if (interruption_ != Interruption::None) {
        interruptionSeconds_ += dt;
        if (interruption_ == Interruption::Fault && interruptionSeconds_ >= kFaultSeconds) {
            interruption_ = Interruption::Restart;
            interruptionSeconds_ = 0;
            justEntered_ = true;
        } else if (interruption_ == Interruption::Restart &&
                   interruptionSeconds_ >= kSessionPhases[0].seconds) {
            interruption_ = Interruption::None;
            justEntered_ = true;
        }
        amps_ = CurrentFor(Mode());
        return;
    }

    phaseSeconds_ += dt;
    // The brown-out counts 20 seconds without current, then 30 of recovery, and is then done for
    // the session. With a step of 5, three frames show it, at 5, 10 and 15 seconds.
    if (mode == 2 && !brownOutDone_ && phaseSeconds_ >= brownOutAt_) {
        if (brownOutElapsed_ < kBrownOutSeconds) {
            brownOutElapsed_ += dt;
        } else if (brownOutRecovery_ < kBrownOutRecoverySeconds) {
            brownOutRecovery_ += dt;
        } else {
            brownOutDone_ = true;
        }
    }

    const double volts = battery_.Voltage(amps_);
    const ModeSetting& setting = kModeSettings[IsRegulated(mode) ? mode : 0];
    const unsigned limit = setting.maxHours * 3600 + setting.maxMinutes * 60;
    const bool pastDelay = phaseSeconds_ >= kMode24DelaySeconds;
    const bool brownOut = brownOutElapsed_ > 0 && !brownOutDone_;
    const auto ampMinutes = [&](int m) { return AmpMinutes(modeAmpSeconds_[m]); };
    bool ends = false;
    switch (mode) {
    case 1:
        ends = volts >= CompensatedVolts(VoltsOf(setting.tripPoint));
        break;
    case 2:
        // The brown-out has to be excluded, recovery included, because its zero current would pass
        // for a finished charge. Otherwise the mode ends at about 1.5 A, or at 40 percent of mode
        // 1's amp-minutes: 80 after 200.
        ends = pastDelay && !brownOut &&
               (amps_ <= AmpsOf(setting.tripPoint) ||
                ampMinutes(2) * 100 >= ampMinutes(1) * kMode1ReturnPercent);
        break;
    case 3:
        levelSeconds_ += dt;
        // A new level gets 60 seconds before its voltage counts. It ends at the trip voltage or
        // after 20 minutes, and the next runs 16 counts lower. At 0 levels the phase ends in the
        // same step, so the unsigned count does not wrap.
        if (levelSeconds_ >= kLevelDelaySeconds &&
            (volts >= CompensatedVolts(VoltsOf(setting.tripPoint)) ||
             levelSeconds_ >= kLevelLimitSeconds)) {
            timedOut_ = levelSeconds_ >= kLevelLimitSeconds;
            --levelsRemaining_;
            levelSeconds_ = 0;
        }
        ends = levelsRemaining_ == 0 ||
               ampMinutes(3) * 100 >= (ampMinutes(1) + ampMinutes(2)) * kModes12ReturnPercent;
        break;
    case 4:
        ends = pastDelay && amps_ <= AmpsOf(setting.tripPoint);
        break;
    default:
        ends = phaseSeconds_ >= kSessionPhases[phase_].seconds;
        break;
    }
    // A mode that runs out of time ends all the same; so does mode 3 when its
    // last level timed out.
    bool timedOut = mode == 3 && ends && levelsRemaining_ == 0 && timedOut_;
    // Compares the mode's own running time, which stands still during a fault and its restart.
    if (IsRegulated(mode) && !ends && modeSeconds_[mode] >= limit) {
        ends = true;
        timedOut = true;
    }
    if (ends) {
        // The end of a phase goes before a fault. One that falls due in the same step waits for
        // the next regulated step that does not end its phase.
        EndPhase(timedOut);
    } else if (faultMode_ && !faultDone_ && IsRegulated(mode) && chargingSeconds_ >= faultAt_) {
        faultDone_ = true;
        faultSeen_ = true;
        interruption_ = Interruption::Fault;
        interruptionSeconds_ = 0;
        justEntered_ = true;
    }
    // Chosen last, so that it suits the mode the next frame will show and the next step will
    // charge with.
    amps_ = CurrentFor(Mode());
}

void SimulatedChargeController::EndPhase(bool timedOut) {
    timedOut_ = timedOut;
    ++phase_;
    phaseSeconds_ = 0;
    justEntered_ = true;
    // Must be tested before phase_ is used as an index below; past the last phase a new session
    // begins.
    if (phase_ == std::size(kSessionPhases)) {
        StartSession();
        return;
    }
    const std::uint8_t mode = kSessionPhases[phase_].mode;
    // Both flags stay set until StartSession clears them, so later frames still tell of an earlier
    // completion or fault.
    completionSeen_ = completionSeen_ || mode == 254 || mode == 32;
    faultSeen_ = faultSeen_ || mode == 8;
}

void SimulatedChargeController::StateFrame() {
    DecodedTelemetry& d = meant_;
    const std::uint8_t mode = Mode();
    // sizeof includes the terminating zero, so each destination must hold at least nine bytes.
    std::memcpy(d.programName, kProgramName, sizeof kProgramName);
    std::memcpy(d.revisionDate, kRevisionDate, sizeof kRevisionDate);

    d.voltageScaleFactor = kVoltageScale;
    d.currentScaleFactor = kCurrentScale;
    d.batteryType = 2; // "Gates (SLA) G12V26AH"
    d.numberOfStrings = 1;
    d.batteriesPerString = static_cast<std::uint16_t>(battery_.Pack().cells / 6);
    d.cellsPerBattery = 6;
    d.batteryAmpereRating = static_cast<std::uint16_t>(battery_.Pack().capacityAh);
    d.maxAmpMinutesAllowed = kMaxAmpMinutes;
    d.maxAmpHoursAllowed = kMaxAmpMinutes * (1.0 / 60);
    d.maxVoltage = RoundedVoltsOf(kMaxVoltageCounts);
    d.minVoltage = RoundedVoltsOf(kMinVoltageCounts);
    d.ampMinutesPerAmpHour = kAmpMinutesPerAmpHour;
    d.maxTemperature = kMaxTemperature;
    d.minTemperature = kMinTemperature;

    for (unsigned m = 1; m <= 4; ++m) {
        const ModeSetting& s = kModeSettings[m];
        const bool constantCurrent = IsConstantCurrentMode(m);
        d.modeMaxHours[m] = static_cast<std::uint16_t>(s.maxHours);
        d.modeMaxMinutes[m] = static_cast<std::uint16_t>(s.maxMinutes);
        // Set point and trip point change places with the kind of mode: mode 1 reports its trip
        // point of 184 counts as 376 V and its set point of 137 as about 13.05 A.
        d.modeVoltage[m] = RoundedVoltsOf(constantCurrent ? s.tripPoint : s.setPoint);
        d.modeCurrent[m] = AmpsOf(constantCurrent ? s.setPoint : s.tripPoint);
        PutTime(modeSeconds_[m], d.modeElapsedHours[m], d.modeElapsedMinutes[m],
                d.modeElapsedSeconds[m]);
        d.modeAmpMinutes[m] = AmpMinutes(modeAmpSeconds_[m]);
        d.modeAmpHours[m] = AmpHoursOf(d.modeAmpMinutes[m]);
        d.modeRowOrder[m] = static_cast<std::uint16_t>(m);
    }
    d.mode1ReturnPercent = kMode1ReturnPercent;
    d.maxChargingTimeHours = kMaxChargingHours;
    // Cut off here, not rounded as above: 167 counts are 340.8 V and are stated as 340.
    d.maxTempCompVoltage =
        static_cast<std::uint16_t>(static_cast<long>(VoltsOf(kMaxTempCompCounts)));
    d.minTempCompVoltage =
        static_cast<std::uint16_t>(static_cast<long>(VoltsOf(kMinTempCompCounts)));
    d.mode3CurrentPerLevel = AmpsOf(kMode3CountsPerLevel);
    d.mode3TotalLevels = kMode3Levels;
    d.mode3LevelsRemaining = static_cast<std::uint16_t>(levelsRemaining_);
    d.modes12ReturnPercent = kModes12ReturnPercent;

    // Measurements, with the converters' noise on the raw readings.
    const double volts = battery_.Voltage(amps_);
    const int rawVoltCounts = VoltCounts(volts + (NextUniform() - 0.5) * 1.6);
    // Drawn even when no current flows, so each frame uses four random numbers and the sequence
    // does not depend on the charge.
    const double ampNoise = (NextUniform() - 0.5) * 0.16;
    const int rawAmpCounts = amps_ > 0 ? AmpCounts(std::max(0.0, amps_ + ampNoise)) : 0;
    const bool brownOut = brownOutElapsed_ > 0 && brownOutElapsed_ < kBrownOutSeconds;
    d.chargeMode = mode;
    d.chargeStatus = mode == 255             ? faultStatus_
                     : brownOut && mode == 2 ? kBrownOutStatus
                                             : (mode == 0 ? 0 : kSessionPhases[phase_].status);
    d.stateOfCharge = static_cast<std::uint16_t>(std::lround(battery_.StateOfCharge() * 100));
    // Readings pass through whole counts, as a converter would deliver them: 376 V is 184 counts
    // and is reported as 375.5 V.
    d.rawVoltage = VoltsOf(rawVoltCounts);
    d.filteredVoltage = VoltsOf(VoltCounts(filteredVolts_));
    d.startupVoltage = VoltsOf(VoltCounts(startupVolts_));
    d.rawCurrent = AmpsOf(rawAmpCounts);
    d.filteredCurrent = AmpsOf(AmpCounts(filteredAmps_));
    d.rawTemperature1 = Degrees(battery_.Temperature1() + (NextUniform() - 0.5) * 0.8);
    d.filteredTemperature1 = Degrees(filteredTemp1_);
    d.rawTemperature2 = Degrees(battery_.Temperature2() + (NextUniform() - 0.5) * 0.8);
    d.filteredTemperature2 = Degrees(filteredTemp2_);
    d.initialStateOfCharge = static_cast<std::uint16_t>(std::lround(initialSoc_ * 100));

    PutTime(chargingSeconds_, d.elapsedChargingHours, d.elapsedChargingMinutes,
            d.elapsedChargingSeconds);
    const unsigned modeTime = interruption_ != Interruption::None ? interruptionSeconds_
                              : IsRegulated(mode)                 ? modeSeconds_[mode]
                                                                  : phaseSeconds_;
    PutTime(modeTime, d.elapsedModeHours, d.elapsedModeMinutes, d.elapsedModeSeconds);

    // Adds the amp-minutes already cut to whole minutes, so the total agrees with the per-mode
    // figures in the same frame.
    std::uint16_t total = 0;
    for (unsigned m = 1; m <= 4; ++m) {
        total = static_cast<std::uint16_t>(total + d.modeAmpMinutes[m]);
    }
    d.totalAmpMinutesApplied = static_cast<std::uint16_t>(total + AmpMinutes(otherAmpSeconds_));
    d.totalAmpHoursApplied = AmpHoursOf(d.totalAmpMinutesApplied);
    d.brownOutElapsedSecs = static_cast<std::uint16_t>(std::min(brownOutElapsed_, 255u));
    d.brownOutRecoverySecs = static_cast<std::uint16_t>(std::min(brownOutRecovery_, 255u));

    // The control loop: set point minus measured, in the regulated quantity's counts.
    int error = 0;
    if (IsRegulated(mode) && !brownOut) {
        const int setPoint =
            mode == 3   ? static_cast<int>(levelsRemaining_) * kMode3CountsPerLevel
            : mode == 1 ? kModeSettings[1].setPoint
                        : VoltCounts(CompensatedVolts(VoltsOf(kModeSettings[mode].setPoint)));
        // Odd modes regulate current and even ones voltage. Mode 3 with 3 levels left aims at 48
        // counts, so a reading of 46 gives 2. Mode 2 at 15 degrees aims at 186 counts instead of
        // 184.
        error = setPoint - (mode % 2 == 1 ? rawAmpCounts : rawVoltCounts);
    }
    // Just the size is kept, at most 255; the sign goes into bit 0x08 of specialFlag1.
    d.setPointMinusMeasured = static_cast<std::uint16_t>(std::min(std::abs(error), 255));
    d.setPointMinusMeasuredGain = static_cast<std::uint16_t>(d.setPointMinusMeasured * kErrorGain);
    const int compCounts = Clamp(std::lround(CompensatedVolts(0) * kVoltageScale), -128, 127);
    d.tempCompOffsetVoltage = static_cast<std::int16_t>(compCounts) / kVoltageScale;
    d.mode24DelayCount = static_cast<std::uint16_t>(
        (mode == 2 || mode == 4) && interruption_ == Interruption::None
            ? kMode24DelaySeconds - std::min(phaseSeconds_, kMode24DelaySeconds)
            : 0);
    d.mode3DelayCounter = static_cast<std::uint16_t>(
        mode == 3 ? kLevelDelaySeconds - std::min(levelSeconds_, kLevelDelaySeconds) : 0);

    // The rating is in units of 10 W, so 660 stands for 6600 W. At 350 V and 13.05 A the setting
    // is about 69.2 percent, which gives 2833 of 4095 counts and a charge command of 176.
    const double powerPct = std::min(100.0, volts * amps_ / (kOutputPowerRating * 10.0) * 100);
    const double powerCounts = std::round(powerPct / 100 * 4095);
    d.chargerPowerSettingPct = powerCounts != 0 ? powerCounts * (1.0 / 4095) * 100.0 : 0.0;
    d.chargeCommand = static_cast<std::uint16_t>(std::lround(powerPct * 2.55));
    d.chargerOutputPowerRating = kOutputPowerRating;
    d.chargerMinOutputPower = kMinOutputPower;

    // Flags.
    const bool charging = amps_ > 0;
    const bool linkUp = mode != 0;
    d.specialFlag1 = static_cast<std::uint8_t>(
        0x01 | (phase_ > 0 ? 0x02 : 0) | (error < 0 ? 0x08 : 0) | (justEntered_ ? 0x10 : 0) |
        (linkUp && frame_ % 4 == 3 ? 0x20 : 0) | (brownOut ? 0x40 : 0));
    d.specialFlag2 = static_cast<std::uint8_t>(
        0x01 | 0x02 | (ratingSent_ ? 0x10 : 0) | (compCounts < 0 ? 0x20 : 0) |
        (mode == 3 && levelsRemaining_ == kMode3Levels && levelSeconds_ < kLevelDelaySeconds ? 0x40
                                                                                             : 0) |
        (frame_ % 2 == 1 ? 0x80 : 0));
    d.specialFlag3 = static_cast<std::uint8_t>(0x01 | (d.mode24DelayCount > 0 ? 0x08 : 0) |
                                               (justEntered_ ? 0x10 : 0) | (timedOut_ ? 0x20 : 0) |
                                               (mode == 3 ? 0x40 : 0));
    d.chargePortsInUse = 1;
    d.specialFlag4 =
        static_cast<std::uint8_t>(0x01 | (faultSeen_ ? 0x40 : 0) | (completionSeen_ ? 0x80 : 0));

    // Ports: outputs and inputs of the controller's micro-controller.
    const bool contactor = (IsRegulated(mode) || mode == 128 || mode == 100) && !brownOut;
    const bool outsideCharger = mode == 128 || mode == 8 || mode == 32 || mode == 100;
    d.portA = static_cast<std::uint8_t>((charging ? 0x01 : 0) | (contactor ? 0x02 : 0) |
                                        (battery_.Temperature2() > 24 ? 0x04 : 0) | 0x08 |
                                        (battery_.Temperature1() < 10 ? 0x10 : 0) |
                                        (brownOut ? 0 : 0x20) | (outsideCharger ? 0x40 : 0));
    d.portB = static_cast<std::uint8_t>((frame_ % 8) | (linkUp && frame_ % 4 == 3 ? 0x08 : 0) |
                                        (frame_ % 2 == 1 ? 0x80 : 0));
    d.portC =
        static_cast<std::uint8_t>((charging ? 0x01 : 0) | (completionSeen_ ? 0x02 : 0) |
                                  (mode == 255 || mode == 8 ? 0x04 : 0) | (brownOut ? 0x08 : 0) |
                                  (mode == 3 ? (levelsRemaining_ & 0x0F) << 4 : 0));
    d.portD = static_cast<std::uint8_t>(0x01 | 0x02 | (linkUp ? 0x04 : 0) |
                                        (frame_ / 2 % 2 == 1 ? 0x80 : 0));

    // Must come last, as the messages repeat the status, state of charge and power worked out
    // above.
    StateJ1850(mode);
}

// One captured message a frame, the four kinds in turn. Before the power-up
// delay is over the link is down and nothing is captured.
void SimulatedChargeController::StateJ1850(std::uint8_t mode) {
    DecodedTelemetry& d = meant_;
    if (mode == 0) {
        d.j1850ReceiverStatus = 0;
        d.j1850Header = 0;
        d.j1850TargetAddress = 0;
        d.j1850SourceAddress = 0;
        d.j1850MessageId = 0;
        return;
    }
    const bool linkTrouble = mode == 8 || mode == 255;
    // Each case fills the values of its own message, and meant_ keeps the others, so a value can
    // be three frames old while the link is up.
    switch (frame_ % 4) {
    case 0: {
        // The vehicle asks for a little more than the charger gives.
        const double wanted =
            d.chargeCommand > 0 ? std::min(100.0, d.chargerPowerSettingPct + 5) : 0.0;
        // Rounds to the message's steps of 100/255 percent: a setting of 69.2 asks for 74.2, which
        // is 189 steps or 74.1 percent.
        const double counts = std::round(wanted / 0.392156862);
        d.chargerPowerRequestedPct = counts * 0.392156862;
        d.j1850Header = 0x68; // priority 3, no in-frame response
        d.j1850TargetAddress = 0xF2;
        d.j1850SourceAddress = 0x72;
        d.j1850MessageId = 0x20;
        d.j1850ReceiverStatus = 0;
        break;
    }
    case 1:
        d.vehicleChargingStatus = d.chargeStatus;
        d.delayedWakeUpMins =
            static_cast<std::uint16_t>(completionSeen_ && !IsRegulated(mode) ? kWakeUpMinutes : 0);
        d.j1850Header = 0x68;
        d.j1850TargetAddress = 0xF2;
        d.j1850SourceAddress = 0x72;
        d.j1850MessageId = 0x21;
        d.j1850ReceiverStatus = kStatusIfr | kStatusCrc;
        break;
    case 2:
        // A state of charge of at most 100 fits in seven bits, so the mask loses nothing.
        d.batteryPackSoc = static_cast<std::uint16_t>(d.stateOfCharge & 0x7F);
        d.j1850Header = 0x80; // priority 4, in-frame response allowed
        d.j1850TargetAddress = 0xFE;
        d.j1850SourceAddress = 0x72;
        d.j1850MessageId = 0x22;
        d.j1850ReceiverStatus = linkTrouble ? kStatusReceiverError | 0x01 : 0;
        break;
    default:
        d.chargerStatusMessage = static_cast<std::uint16_t>(mode == 255 ? 1 : mode == 8 ? 3 : 0);
        d.j1850Header = 0x48; // priority 2, no in-frame response
        d.j1850TargetAddress = 0x72;
        d.j1850SourceAddress = 0xF2;
        d.j1850MessageId = 0x23;
        d.j1850ReceiverStatus = kStatusTransmitted;
        ratingSent_ = true;
        break;
    }
}

} // namespace sim
