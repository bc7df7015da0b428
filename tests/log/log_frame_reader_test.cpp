// The one reader of a log's frames: what it takes from files of every size,
// and how it says what it cannot read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "log/log_frame_reader.h"
#include "tests/log/log_test_support.h"

namespace {

// Serials run from 1, so frame n lands in record n and a reader's output can be checked against
// the plain sequence 1 to count.
std::vector<TelemetryFrame> Numbered(std::uint32_t count) {
    std::vector<TelemetryFrame> frames;
    for (std::uint32_t n = 1; n <= count; ++n) {
        frames.push_back(ModeFrame(n, 1));
    }
    return frames;
}

// The serial numbers of every frame read, in order, with their record numbers checked.
std::vector<std::uint32_t> ReadAll(LogFrameReader& reader, bool& read) {
    std::vector<std::uint32_t> serials;
    // ForEach's own result goes out through read, apart from the serials, so a pass that broke off
    // can be told from one that reached the end.
    read = reader.ForEach([&](std::uint64_t record, const TelemetryFrame& frame) {
        // Checked before the push: with k serials collected, the record must be k + 1, so
        // numbering has to start at 1 again on a new pass.
        EXPECT_EQ(record, serials.size() + 1);
        serials.push_back(SerialOf(frame.data()));
        return true;
    });
    return serials;
}

TEST(LogFrameReader, ReadsTheWholeFramesTheFileHoldsWhateverItsHeaderSays) {
    TempDir dir;
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t frames;
    };
    Bytes partial = LogBytes(Numbered(2));
    // A tail of 100 bytes is shorter than a record, so it must not count as a third frame.
    partial.resize(partial.size() + 100, 0xAA);
    Bytes lying = LogBytes(Numbered(3));
    // The count is stored high byte first, so offset + 3 is its lowest byte, where LogBytes had
    // put 2 for three frames. The file's length, not this field, must decide how many are read.
    lying[kHeaderCountOffset + 3] = 200; // counts 200 frames
    const Case cases[] = {
        {"an empty file", {}, 0},
        {"less than a header", Bytes(100, 0), 0},
        {"a header alone", LogBytes({}), 0},
        {"one frame", LogBytes(Numbered(1)), 1},
        {"a partial record at the end", partial, 2},
        {"a header counting more than there is", lying, 3},
        {"more than a chunk", LogBytes(Numbered(kLogReaderChunkFrames * 2 + 3)),
         kLogReaderChunkFrames * 2 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("frames.ev");
        // The cases share one path; the write truncates, so nothing of a longer earlier case is
        // left behind.
        WriteFileBytes(path, c.bytes);
        LogFrameReader reader(path);
        ASSERT_TRUE(reader.Ok()) << reader.Error();
        EXPECT_EQ(reader.Frames(), c.frames);
        bool read = false;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t n = 1; n <= c.frames; ++n) {
            expected.push_back(n);
        }
        EXPECT_EQ(ReadAll(reader, read), expected);
        EXPECT_TRUE(read);
        // A second pass reads the same.
        EXPECT_EQ(ReadAll(reader, read), expected);
    }
}

TEST(LogFrameReader, SaysWhatItCannotOpenOrRead) {
    TempDir dir;
    const std::string fifo = dir.File("fifo.ev");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.File("missing.ev"), "cannot open '" + dir.File("missing.ev") + "': " +
                                     std::strerror(ENOENT)},
        {dir.Path(), "cannot open '" + dir.Path() + "': " + std::strerror(EISDIR)},
        {fifo, "cannot open '" + fifo + "': not a regular file"}, // and no wait for a writer
    };
    for (const auto& c : cases) {
        LogFrameReader reader(c.path);
        EXPECT_FALSE(reader.Ok());
        EXPECT_EQ(reader.Error(), c.error);
        // Starts true so that the false expected below has to come from ForEach.
        bool read = true;
        EXPECT_TRUE(ReadAll(reader, read).empty());
        EXPECT_FALSE(read);
    }

    // Cut short after it was opened: the frames before the cut, then the error.
    const std::string path = dir.File("shrunk.ev");
    WriteFileBytes(path, LogBytes(Numbered(kLogReaderChunkFrames + 10)));
    LogFrameReader reader(path);
    // The reader has already opened the full file. The header takes the space of one record, so
    // this length keeps exactly one chunk of frames and drops the last 10. The first frame missing
    // is number kLogReaderChunkFrames + 1, the one the error names.
    ASSERT_EQ(::truncate(path.c_str(), (kLogReaderChunkFrames + 1) * kLogRecordSize), 0);
    bool read = true;
    EXPECT_EQ(ReadAll(reader, read).size(), kLogReaderChunkFrames);
    EXPECT_FALSE(read);
    EXPECT_EQ(reader.Error(), "cannot read record " + std::to_string(kLogReaderChunkFrames + 1) +
                                  " of '" + path + "': the file is shorter than it was");
}

TEST(LogFrameReader, StopsWhereTheCallerSays) {
    TempDir dir;
    const std::string path = dir.File("stop.ev");
    WriteFileBytes(path, LogBytes(Numbered(10)));
    LogFrameReader reader(path);
    std::uint64_t seen = 0;
    // Records 1 to 3 return true and record 4 returns false, so seen stays at 4 though the file
    // holds 10. Stopping early makes ForEach return false, yet it is no error and Ok() stays true.
    EXPECT_FALSE(reader.ForEach([&](std::uint64_t record, const TelemetryFrame&) {
        seen = record;
        return record < 4;
    }));
    EXPECT_EQ(seen, 4u);
    EXPECT_TRUE(reader.Ok());
}

} // namespace
