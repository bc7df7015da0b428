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
// get (ElapsedFromChargingClock), with the clock's steps and standing frames
// counted so far (before this frame): one spacing on where it stands still or
// starts over until it has stood more often than it moved; from then on a
// fraction of the spacing, and a moving frame what its step leaves, so that
// frames faster than the clock's ticks do not run the time too fast. Until
// the clock first moves there is nothing to tell the frames' rate by, and
// each frame is put 1 s on.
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
    std::uint64_t moving_ = 0;
    std::uint64_t standing_ = 0;
    double added_ = 0; // put on by standing frames since the clock last moved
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
