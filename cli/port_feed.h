// What a port's worker tells evtool publish over its pipe: each accepted frame
// (its decode JSON and main readings) and, once a second, its counters.
// Native layout: both ends are the same program on the same machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class FeedKind : std::uint32_t { Frame = 1, Figures = 2 };

struct FeedHeader {
    FeedKind kind;
    std::uint32_t length; // of what follows
};

// Followed by the frame's decode JSON object.
struct FrameReport {
    std::int64_t receivedMs; // UTC, ms since the epoch
    std::uint64_t offset;    // stream offset of the frame's first byte
    double packVoltage;
    double current;
    std::uint16_t chargeMode;
    std::uint16_t stateOfCharge;
    std::int16_t temperature1;
    std::int16_t temperature2;
};

struct FiguresReport {
    std::uint64_t accepted;
    std::uint64_t unlocked;
    std::uint64_t overruns;
    double gapSeconds;
    std::uint32_t gaps;
    std::uint32_t sourceAway; // 1 while the source is lost
};

// Writes one message whole (blocking). False once the reader is gone.
bool WriteFeed(int fd, FeedKind kind, const void* head, std::size_t headSize,
               const char* text = nullptr, std::size_t textSize = 0);

// The reading end: bytes in, whole messages out.
class FeedReader {
  public:
    struct Message {
        FeedKind kind;
        std::vector<char> body;
    };
    void Append(const char* bytes, std::size_t count);
    // The next whole message, or none until more bytes come.
    std::optional<Message> Next();

  private:
    std::vector<char> pending_;
    std::size_t at_ = 0;
};
