// The bytes a recording leaves on disk: header layout, sampling, mode indices.
#include <gtest/gtest.h>

#include "pages/page_dispatch.h"
#include "tests/log/log_test_support.h"
#include "window_record/ev_info.h"

namespace {

// The copy takes a full record from the front of `log`, so the log must hold at least
// kLogRecordSize bytes; a shorter one would be read past its end.
std::uint32_t Field(const Bytes& log, std::size_t offset) {
    LogRecord header{};
    std::copy(log.begin(), log.begin() + kLogRecordSize, header.begin());
    return HeaderField(header, offset);
}

// Serials run from 1 in the order offered. SerialOf reads them back from the file, which is how a
// test tells which frames were recorded and which were skipped.
std::vector<TelemetryFrame> Frames(std::uint32_t count, std::uint8_t mode = 1) {
    std::vector<TelemetryFrame> frames;
    for (std::uint32_t n = 1; n <= count; ++n) {
        frames.push_back(ModeFrame(n, mode));
    }
    return frames;
}

class RecordingTest : public LogTest {};

// BuildLogHeader is fed values whose bytes differ by place, so a swapped field or a reversed byte
// order changes the expected bytes. It writes recordCount as it stands, with no adjustment; the
// minus one seen in recorded files comes from when the header is built.
TEST_F(RecordingTest, HeaderFieldsSitAtTheirOffsetsAndEveryOtherByteIsZero) {
    logStatistics = {};
    logStatistics.recordCount = 0x01020304;
    // The top byte tells first from last and the low byte carries the slot k, so neither a
    // mixed-up pair nor a mixed-up slot can pass.
    for (std::size_t k = 0; k < kTrackedModeCount; ++k) {
        logStatistics.firstRecord[k] = 0xA0000000u + static_cast<std::uint32_t>(k);
        logStatistics.lastRecord[k] = 0xB0000000u + static_cast<std::uint32_t>(k);
    }
    BuildLogHeader(FrameWith(
        {{3, 'A'}, {4, 'B'}, {5, 'C'}, {6, 'D'}, {7, 'E'}, {8, 'F'}, {9, 'G'}, {10, 'H'}}));
    // expectBytes ticks off the offsets it has compared, and the last loop demands zero at the
    // rest. That covers the gaps between fields, such as bytes 4, 9, 14, 19 and 178.
    std::vector<bool> listed(kLogRecordSize, false);
    auto expectBytes = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) {
            EXPECT_EQ(recordBuffer[offset], b) << "offset " << offset;
            listed[offset++] = true;
        }
    };
    // Four version bytes, then the count with its high byte first: 0x01020304 lies on disk as 1,
    // 2, 3, 4.
    expectBytes(0, {14, 0, 4, 3});
    expectBytes(5, {1, 2, 3, 4});
    for (std::size_t k = 0; k < kTrackedModeCount; ++k) {
        const auto kk = static_cast<std::uint8_t>(k);
        // Slot k takes ten bytes: four for the first index, a zero, four for the last index, a
        // zero. Slot 0 therefore starts at 10 and slot 1 at 20.
        expectBytes(10 + 10 * k, {0xA0, 0, 0, kk});
        expectBytes(15 + 10 * k, {0xB0, 0, 0, kk});
    }
    expectBytes(170, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
    // The date is kept as six digits without separators; loading puts the slashes in.
    expectBytes(179, {'0', '1', '0', '2', '9', '6'});
    for (std::size_t i = 0; i < kLogRecordSize; ++i) {
        if (!listed[i]) {
            EXPECT_EQ(recordBuffer[i], 0) << "offset " << i;
        }
    }
}

// Loading is not a plain mirror of the header: the count goes up by one, the short name is padded
// on the left and the date gains slashes.
TEST_F(RecordingTest, HeaderLoadsBackWithShortNamesRightAligned) {
    LogRecord header = {};
    header[0] = 14;
    header[2] = 4;
    header[3] = 3;
    // Offset 8 is the low byte of the big-endian count at 5 to 8, so this field reads 4 and loads
    // as 5 records.
    header[8] = 4; // count field 4
    // Likewise the low bytes of the fields at 10 and 15, the index pair of the first tracked mode.
    header[13] = 1;
    header[18] = 3; // mode 1: first 1, last 3
    const char name[] = "SCM12";
    // The terminator is left out and bytes 175 to 177 stay zero. Those three empty places become
    // the three leading blanks of the loaded name.
    std::copy(name, name + 5, header.begin() + 170);
    const char date[] = "311299";
    std::copy(date, date + 6, header.begin() + 179);
    LogStatistics stats;
    LoadLogHeader(header, stats);
    EXPECT_EQ(stats.recordCount, 5u);
    EXPECT_EQ(stats.firstRecord[0], 1u);
    EXPECT_EQ(stats.lastRecord[0], 3u);
    EXPECT_STREQ(stats.loggedProgramName, "   SCM12");
    EXPECT_STREQ(stats.loggedRevisionDate, "31/12/99");
    EXPECT_EQ(stats.logVersion, (std::array<std::uint8_t, 4>{14, 0, 4, 3}));
}

// Which accepted frames (1-based) end up in the log, by sample interval.
TEST_F(RecordingTest, SamplingPatterns) {
    // With interval n the recorded frames are 1 + n, 1 + 2n and so on; frame 1 is skipped even at
    // interval 1. Interval 3 over 13 frames gives 4, 7, 10 and 13, while interval 100 over 302
    // gives 101, 201 and 301, the last frame falling between samples.
    struct Case {
        std::int16_t interval;
        std::uint32_t accepted;
        std::vector<std::uint32_t> recorded;
    };
    const Case cases[] = {
        {1, 5, {2, 3, 4, 5}},
        {3, 13, {4, 7, 10, 13}},
        {100, 302, {101, 201, 301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        const std::string path = dir_.File("sample" + std::to_string(c.interval) + ".ev");
        NewLog(path);
        nSampleInterval = c.interval;
        Offer(Frames(c.accepted));
        const Bytes log = ReadFileBytes(path);
        // One record more than was sampled, for the header. This must be an ASSERT because the
        // loop below reads serials at offsets that a shorter file would not have.
        ASSERT_EQ(log.size(), kLogRecordSize * (c.recorded.size() + 1));
        std::vector<std::uint32_t> serials;
        for (std::size_t r = 1; r <= c.recorded.size(); ++r) {
            serials.push_back(SerialOf(log.data() + r * kLogRecordSize));
        }
        EXPECT_EQ(serials, c.recorded);
        // The field on disk is one less than the number of records, while recordCount in memory is
        // the full number. LoadLogHeader adds the one back.
        EXPECT_EQ(Field(log, kHeaderCountOffset), c.recorded.size() - 1);
        EXPECT_EQ(logStatistics.recordCount, c.recorded.size());
        // The log is closed so that the next interval starts on a new file and again skips its
        // first frame.
        Command(IDM_CLOSE_LOG);
    }
    EXPECT_TRUE(Messages().empty());
}

// Frames offered before New EV Log must not use up the initial skip. Of the two offered afterwards
// the first is still passed over, leaving the header and one record.
TEST_F(RecordingTest, FramesWhileNoLogIsNamedAreNotCounted) {
    Offer(Frames(3));
    EXPECT_EQ(nSampleCounter, 0);
    const std::string path = dir_.File("later.ev");
    NewLog(path);
    Offer(Frames(2));
    EXPECT_EQ(ReadFileBytes(path).size(), 2 * kLogRecordSize); // the first is skipped
}

// Mode pairs (first, last) of modes 1, 2 and 3 after recording frames of the given modes.
struct PairingCase {
    const char* name;
    std::int16_t interval;
    std::vector<std::uint8_t> modes; // of the accepted frames, in order
    // The raw header value, one less than the number of records.
    std::uint32_t countField;
    // A pair of zeros stands for a mode that has no index in the header yet.
    std::array<std::pair<std::uint32_t, std::uint32_t>, 3> expected; // modes 1, 2, 3
};

// The header on disk does not yet include the newest record, neither in the count nor in the
// indices. In the first case records 2 and 3 are both of mode 2, yet its pair stays 2, 2; in the
// second, record 4 is missing from mode 2 in the same way.
TEST_F(RecordingTest, EachIndexIsPairedWithTheModeOfTheRecordItNames) {
    const PairingCase cases[] = {
        // A1..A4 of modes 1, 1, 2, 2: records A2, A3, A4.
        {"interval 1", 1, {1, 1, 2, 2}, 2, {{{1, 1}, {2, 2}, {0, 0}}}},
        // Records are frames 4 (mode 1), 7 (mode 3), 10 (mode 2); the frames
        // between them, never recorded, are of mode 2.
        {"interval 3", 3, {2, 2, 2, 1, 2, 2, 3, 2, 2, 2, 2, 2, 2}, 3, {{{1, 1}, {3, 3}, {2, 2}}}},
    };
    for (const PairingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File(std::string(c.name) + ".ev");
        NewLog(path);
        nSampleInterval = c.interval;
        std::vector<TelemetryFrame> frames;
        for (std::size_t i = 0; i < c.modes.size(); ++i) {
            frames.push_back(ModeFrame(static_cast<std::uint32_t>(i + 1), c.modes[i]));
        }
        Offer(frames);
        const Bytes log = ReadFileBytes(path);
        EXPECT_EQ(Field(log, kHeaderCountOffset), c.countField);
        for (unsigned m = 1; m <= 3; ++m) {
            const TrackedMode& t = kTrackedModes[TrackedModeIndex(m)];
            EXPECT_EQ(Field(log, t.firstOffset), c.expected[m - 1].first) << "mode " << m;
            EXPECT_EQ(Field(log, t.lastOffset), c.expected[m - 1].second) << "mode " << m;
            // Every index names a record of its own mode.
            for (std::uint32_t index : {Field(log, t.firstOffset), Field(log, t.lastOffset)}) {
                // Index 0 means no record. Taken as a position it would point at the header
                // itself.
                if (index != 0) {
                    // The header fills the place of record 0, so a record's index times the record
                    // size is its file offset.
                    EXPECT_EQ(log[index * kLogRecordSize + kChargeModeOffset], m);
                }
            }
        }
        Command(IDM_CLOSE_LOG);
    }
}

// Modes 0 and 7 are recorded without touching an index. Frame 4 is of mode 1, which is tracked,
// but as the newest record it is not in the header yet, so the whole table still reads zero.
TEST_F(RecordingTest, UntrackedModesChangeNoIndex) {
    const std::string path = dir_.File("untracked.ev");
    NewLog(path);
    Offer({ModeFrame(1, 0), ModeFrame(2, 0), ModeFrame(3, 7), ModeFrame(4, 1)});
    const Bytes log = ReadFileBytes(path);
    EXPECT_EQ(log.size(), 4 * kLogRecordSize);
    for (const TrackedMode& t : kTrackedModes) {
        EXPECT_EQ(Field(log, t.firstOffset), 0u);
        EXPECT_EQ(Field(log, t.lastOffset), 0u);
    }
}

// The file is read back while the log is still open, so a record or header held in a buffer until
// closing would fail here.
TEST_F(RecordingTest, EveryRecordedFrameIsOnDiskBeforeTheNextIsOffered) {
    const std::string path = dir_.File("durable.ev");
    NewLog(path);
    // Frame 1 is spent on the initial skip, so that from here on each offer adds one record.
    Offer({ModeFrame(1, 1)});
    for (std::uint32_t n = 2; n <= 6; ++n) {
        Offer({ModeFrame(n, n % 2 ? 1 : 2)});
        const Bytes log = ReadFileBytes(path);
        // After frame n the file holds the header and n - 1 records; the newest, at index n - 1,
        // carries serial n.
        ASSERT_EQ(log.size(), kLogRecordSize * n) << "after frame " << n;
        EXPECT_EQ(Field(log, kHeaderCountOffset), n - 2);
        EXPECT_EQ(SerialOf(log.data() + (n - 1) * kLogRecordSize), n);
        EXPECT_EQ(std::equal(log.begin() + 170, log.begin() + 176, "EVMON7"), true);
    }
}

} // namespace

namespace {

// The whole journey through the receive path: New EV Log, frames arriving on
// the port, Close EV Log.
TEST(RecordingJourneyTest, FramesFromThePortAreRecordedBeforeTheyAreDecoded) {
    // Declared before the session and so destroyed after it; the directory still exists while the
    // session is torn down.
    TempDir dir;
    Bytes stream;
    constexpr std::uint8_t kModes[] = {1, 1, 2, 2};
    for (std::uint8_t mode : kModes) {
        const TelemetryFrame f =
            ModeFrame(static_cast<std::uint32_t>(stream.size() / 256 + 1), mode);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    ReceiveSession session(stream);
    const std::string path = dir.File("journey.ev");
    // The chooser's answer must be queued before the command that asks for it. The log is then
    // named before the port connects, so frame 1 is the one skipped.
    session.Host().fileAnswers.push_back({path});
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
    ASSERT_TRUE(session.Connect());
    session.Run();
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    const Bytes log = ReadFileBytes(path);
    // The header and the records of frames 2, 3 and 4, at 256 bytes apiece.
    ASSERT_EQ(log.size(), 1024u);
    LogRecord header{};
    std::copy(log.begin(), log.begin() + kLogRecordSize, header.begin());
    EXPECT_EQ(HeaderField(header, kHeaderCountOffset), 2u);
    EXPECT_EQ(HeaderField(header, 10), 1u); // mode 1: first 1, last 1
    EXPECT_EQ(HeaderField(header, 15), 1u);
    // Record 3 is of mode 2 as well, but as the newest one it is not in the header, so last stays
    // 2.
    EXPECT_EQ(HeaderField(header, 20), 2u); // mode 2: first 2, last 2
    EXPECT_EQ(HeaderField(header, 25), 2u);
    EXPECT_EQ(logStatistics.recordCount, 3u);
    EXPECT_TRUE(session.Host().MessageBoxes().empty());
    EXPECT_EQ(session.Window()->title, "EV Charge Controller Monitor & Diags");
}

} // namespace

namespace {

class StatsPageWhileRecordingTest : public LogTest {};

// A new log has no header until its first record is written. Painting the statistics page in that
// state must neither report a read error nor close the log, as a failed read does during a review.
TEST_F(StatsPageWhileRecordingTest, RepaintBeforeTheFirstFrameLeavesTheRecordingRunning) {
    nCurrentPage = IDM_LOG_STATS_PAGE; // left on show by an earlier log
    NewLog(dir_.File("fresh.ev"));
    PaintPage(Main());
    EXPECT_TRUE(Messages().empty());
    // No header yet, so no statistics: the labels only, not zeros and NULs.
    for (const win::DrawOp& op : Main()->surface.Ops()) {
        // Values are drawn in the System font and labels in the fixed one, so a System text here
        // would be a figure without a header behind it.
        EXPECT_FALSE(op.kind == win::DrawOp::Kind::Text && op.font == win::Font::System)
            << "a value drawn: '" << op.text << "' at " << op.x << "," << op.y;
    }
    // An emptied logPath would mean that the paint had closed the log.
    EXPECT_NE(logPath[0], '\0');
    Offer(Frames(3)); // the first is skipped by the sampling, as ever
    EXPECT_EQ(ReadFileBytes(dir_.File("fresh.ev")).size(), 3 * kLogRecordSize);
    PaintPage(Main()); // with frames on disk the header loads as ever
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(logStatistics.recordCount, 2u);
}

} // namespace
