/*
 * Times arriving frames from the controller's charging clock and keeps the recent ones in a ring.
 * A decoded frame passes through the clock before the stride may drop its sample, so thinning does
 * not disturb elapsed time. Storing then goes in a fixed order: age out old samples, halve a ring
 * that is still full, append after the newest.
 */
#include "telemetry/charge_history.h"

#include <algorithm>

double LiveChargingClock::Next(std::uint32_t clock) {
    if (!started_) {
        started_ = true;
        last_ = clock;
        return elapsed_;
    }
    const bool filling = moving_ > 0 && standing_ > moving_;
    if (clock > last_) {
        const std::uint32_t step = clock - last_;
        const std::size_t seen = ++steps_[step];
        if (seen > spacingSeen_) {
            spacing_ = step;
            spacingSeen_ = seen;
        }
        // The standing frames have already used up part of this step. With spacing 1, 10 moving
        // and 30 standing frames, each standing one adds about 10 / 40 = 0.25 s, and the next move
        // adds the rest.
        elapsed_ += filling ? std::max(0.0, step - added_) : step;
        added_ = 0;
        ++moving_;
    } else {
        const double add =
            filling ? spacing_ * static_cast<double>(moving_) /
                          static_cast<double>(moving_ + standing_)
                    : spacing_;
        elapsed_ += add;
        added_ += add;
        ++standing_;
    }
    last_ = clock;
    return elapsed_;
}

void LiveChargingClock::Reset() {
    *this = LiveChargingClock{};
}

// At least two slots, because halving a ring of one would free none.
ChargeHistory::ChargeHistory(std::size_t capacity, double windowSeconds)
    : ring_(std::max<std::size_t>(capacity, 2)), window_(windowSeconds) {}

void ChargeHistory::Add(const DecodedTelemetry& decoded) {
    Add(MakeChargeSample(clock_.Next(ChargingClock(decoded)), decoded));
}

void ChargeHistory::Add(const ChargeSample& sample) {
    if (++skipped_ < stride_) {
        return;
    }
    skipped_ = 0;
    while (size_ > 0 && window_ > 0 && At(0).seconds < sample.seconds - window_) {
        head_ = (head_ + 1) % ring_.size();
        --size_;
    }
    if (size_ == ring_.size()) {
        Halve();
    }
    ring_[(head_ + size_) % ring_.size()] = sample;
    ++size_;
    ++version_;
}

void ChargeHistory::Halve() {
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
    head_ = 0;
    // Keeps the newest sample and every second one before it.
    std::size_t kept = 0;
    // Of 4 samples, 1 and 3 stay; of 5, 0, 2 and 4.
    for (std::size_t i = size_ % 2 == 0 ? 1 : 0; i < size_; i += 2) {
        ring_[kept++] = ring_[i];
    }
    size_ = kept;
    stride_ *= 2;
}

void ChargeHistory::Clear() {
    head_ = 0;
    size_ = 0;
    stride_ = 1;
    skipped_ = 0;
    ++version_;
    clock_.Reset();
}

void ChargeHistory::CopyTo(std::vector<ChargeSample>& out) const {
    out.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        out[i] = At(i);
    }
}
