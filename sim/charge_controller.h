// The charge controller as its frames show it: whole charge sessions, one
// after another, from the power-up delay through constant current, constant
// voltage, the mode 3 levels and mode 4 to completion, then top-ups from the
// OXLA and Trelmoxa chargers. Deterministic: the same seed gives the same frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/battery_model.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

namespace sim {

// The phases of one session, in order. A phase of modes 1 to 4 ends by that
// mode's own rules (trip point, amp-hours returned, levels, time limit); any
// other after its fixed time.
struct SessionPhase {
    std::uint8_t mode;
    std::uint8_t status; // charge status code while in the phase
    unsigned seconds;    // 0 for modes 1 to 4
    double amps;         // what an outside charger puts in; modes 1 to 4 regulate their own
};
inline constexpr SessionPhase kSessionPhases[] = {
    {0, 0x00, 30, 0},      // power-up delay
    {1, 0x00, 0, 0},       // constant current up to the trip voltage
    {2, 0x00, 0, 0},       // constant voltage until mode 1's amp-hours are returned
    {3, 0x00, 0, 0},       // constant current, a level lower at each trip or level time-out
    {4, 0x00, 0, 0},       // constant voltage finish
    {254, 0x01, 600, 0},   // charge complete: the pack rests
    {128, 0x00, 480, 1.0}, // a top-up from an OXLA charger
    {8, 0xA2, 60, 0},      // "Waiting on OXLA, TimedOut"
    {32, 0x01, 120, 0},    // OXLA complete
    {100, 0x00, 480, 1.2}, // a top-up from a Trelmoxa charger
};

class SimulatedChargeController {
  public:
    // `step` is the controller's clock between two frames, in seconds. With
    // `faultMode` each session falls once into fault mode 255 while charging,
    // stops for a minute, goes through the power-up delay and carries on.
    explicit SimulatedChargeController(std::uint32_t seed = 1, unsigned step = 4,
                                       bool faultMode = false);

    // The frame that states the controller's present state; the controller's
    // clock then moves on by `step` seconds.
    TelemetryFrame NextFrame();
    // What the last frame states, in engineering units: the quantities as
    // the controller's converters measure them, so the frame decodes to exactly
    // these values (J1850 message fields keep the last message of their kind).
    const DecodedTelemetry& Meant() const { return meant_; }
    // Sessions begun so far: 1 during the first.
    unsigned Session() const { return session_; }

  private:
    enum class Interruption { None, Fault, Restart };

    double NextUniform();
    void StartSession();
    std::uint8_t Mode() const;
    double CurrentFor(std::uint8_t mode) const;
    double CompensatedVolts(double volts) const;
    void Advance();
    void EndPhase(bool timedOut);
    void StateFrame();
    void StateJ1850(std::uint8_t mode);

    std::uint64_t random_;
    unsigned step_;
    bool faultMode_;
    unsigned session_ = 0;
    std::uint64_t frame_ = 0;
    DecodedTelemetry meant_;

    BatteryModel battery_{BatteryPack{}, 0.3, 20};
    std::size_t phase_ = 0;
    unsigned phaseSeconds_ = 0;
    double amps_ = 0;
    std::array<unsigned, 5> modeSeconds_{};
    std::array<double, 5> modeAmpSeconds_{};
    double otherAmpSeconds_ = 0;
    unsigned chargingSeconds_ = 0;
    unsigned levelsRemaining_ = 0;
    unsigned levelSeconds_ = 0;
    double initialSoc_ = 0;
    double startupVolts_ = 0;
    double filteredVolts_ = 0;
    double filteredAmps_ = 0;
    double filteredTemp1_ = 0;
    double filteredTemp2_ = 0;
    bool justEntered_ = true;
    bool timedOut_ = false;
    bool faultSeen_ = false;
    bool completionSeen_ = false;
    bool ratingSent_ = false;

    // A brown-out once a session, some minutes into mode 2.
    unsigned brownOutAt_ = 0;
    unsigned brownOutElapsed_ = 0;
    unsigned brownOutRecovery_ = 0;
    bool brownOutDone_ = false;

    Interruption interruption_ = Interruption::None;
    unsigned interruptionSeconds_ = 0;
    unsigned faultAt_ = 0; // charging seconds into the session
    bool faultDone_ = false;
    std::uint8_t faultStatus_ = 0;
};

} // namespace sim
