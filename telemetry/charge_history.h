// The live history of charge curves: what the desktop keeps of accepted
// frames for its Trends window, in fixed storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "telemetry/charge_curve.h"
#include "telemetry/decoded_telemetry.h"

// Elapsed seconds of frames as they arrive, by the rule that a log's frames
// get (ElapsedFromChargingClock): the controller's charging clock where it
// moves on; one spacing on where it stands still or starts over, the spacing
// being the step the clock has made most often so far (1 s until it moves).
class LiveChargingClock {
  public:
    double Next(std::uint32_t clock);
    void Reset();

  private:
    bool started_ = false;
    std::uint32_t last_ = 0;
    double elapsed_ = 0;
    double spacing_ = 1;
    std::size_t spacingSeen_ = 0;
    std::map<std::uint32_t, std::size_t> steps_;
};

// The samples of the last `windowSeconds` of elapsed time, at most
// `capacity` of them. Storage is taken once: when it is full, every second
// sample is dropped and from then on only every second one is taken (then
// every fourth, ...), so memory stays flat however long the program runs.
class ChargeHistory {
  public:
    ChargeHistory(std::size_t capacity, double windowSeconds);

    // The frame just decoded, timed by its charging clock.
    void Add(const DecodedTelemetry& decoded);
    void Add(const ChargeSample& sample);
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return ring_.size(); }
    // One in this many samples offered is kept.
    std::size_t Stride() const { return stride_; }
    // Changes whenever a sample is kept or the history is cleared.
    std::uint64_t Version() const { return version_; }
    // The samples held, oldest first, into `out` (replacing its contents).
    void CopyTo(std::vector<ChargeSample>& out) const;

  private:
    const ChargeSample& At(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
    void Halve();

    std::vector<ChargeSample> ring_;
    double window_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t stride_ = 1;
    std::size_t skipped_ = 0;
    std::uint64_t version_ = 0;
    LiveChargingClock clock_;
};
