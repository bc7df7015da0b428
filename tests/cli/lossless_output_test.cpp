// What evtool prints, read back by strict JSON and CSV readers: texts carry
// every byte, one style in every command, --fields, standard input, -o.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/evtool_run.h"
#include "tests/cli/strict_parsers.h"
#include "tests/serial/stream_fixtures.h"

namespace {

// A frame of mode 1 whose program name holds a quote, a backslash, a newline
// and 0xFF, and whose revision date holds a NUL besides.
TelemetryFrame TextFrame(unsigned n) {
    // The numbered frame supplies all other bytes, so the frames of a stream still differ from one
    // another while their two texts are the same.
    TelemetryFrame f = NumberedFrame(n);
    const std::uint8_t name[8] = {'a', '"', '\\', '\n', 0xFF, 'b', 'c', 'd'};
    const std::uint8_t date[6] = {0x00, '"', '\\', '\n', 0xFF, '9'};
    std::copy(name, name + 8, f.begin() + kProgramNameOffset);
    std::copy(date, date + 6, f.begin() + kRevisionDateOffset);
    f[kChargeModeOffset] = 1;
    return f;
}
// The literal is split after \xFF because a hex escape takes in all hex digits that follow, and b,
// c and d are such digits. The length is given so that the string is exactly the 8 bytes of the
// field.
const std::string kName("a\"\\\n\xFF"
                        "bcd",
                        8);
// The six date bytes come out as three pairs with a slash between them, 8 characters in all.
// Without the length the string would end at its leading NUL and be empty.
const std::string kDate("\0\"/\\\n/\xFF"
                        "9",
                        8);

// Each test gets the same four frames in two forms, a raw capture and a log that evtool itself
// recorded from it, in a directory removed afterwards.
class EvtoolOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "evtool_output_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
        Bytes stream;
        // Four frames in the capture make three in the log, since the first one is not recorded.
        for (unsigned n = 1; n <= 4; ++n) {
            Append(stream, TextFrame(n));
        }
        capture_ = Write("capture.bin", stream);
        log_ = dir_ + "/texts.ev";
        const EvtoolRun rec = RunEvtool("record --from " + capture_ + " --out " + log_);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a log that
        // was not written.
        ASSERT_EQ(rec.status, 0) << rec.err;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before its path is handed to evtool.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string dir_, capture_, log_;
};

// A line that is not strict JSON fails the test but does not stop it; the caller then gets the
// value as the parser left it.
JsonValue ParsedLine(const std::string& line) {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(ParseJson(line, v, error)) << error << ": " << line;
    return v;
}

std::vector<std::string> MemberNames(const JsonValue& object) {
    std::vector<std::string> names;
    // Keeps the order in which the parser holds the members, so a comparison checks the order of
    // the fields as well as their names.
    for (const auto& [name, value] : object.members) {
        names.push_back(name);
    }
    return names;
}

// Spaces outside strings: a JSON line in the one compact style has none.
bool HasSpaceOutsideStrings(const std::string& line) {
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A backslash inside a string takes the next character with it, so the escaped quote in
        // "x\" y" does not end the string and the space after it is not counted.
        if (inString && line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            inString = !inString;
        } else if (!inString && line[i] == ' ') {
            return true;
        }
    }
    return false;
}

TEST_F(EvtoolOutput, TextsRoundTripThroughDecodeJsonAndExportCsv) {
    for (const std::string& command : {"decode " + capture_, "decode --log " + log_}) {
        const EvtoolRun run = RunEvtool(command);
        ASSERT_EQ(run.status, 0) << command << ": " << run.err;
        ASSERT_GE(run.lines.size(), 3u) << command;
        for (const std::string& line : run.lines) {
            const JsonValue v = ParsedLine(line);
            const JsonValue* decoded = v.Find("decoded");
            if (decoded == nullptr) {
                continue; // the closing counts
            }
            // The comparison is made after the parser has undone the escapes, so the text must
            // come back byte for byte, with the NUL and 0xFF in their places.
            ASSERT_EQ(decoded->Find("programName")->text, kName) << command;
            ASSERT_EQ(decoded->Find("revisionDate")->text, kDate) << command;
        }
    }

    const EvtoolRun csv = RunEvtool("export --csv " + log_);
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<std::vector<std::string>> rows;
    std::string error;
    ASSERT_TRUE(ParseCsv(csv.out, rows, error)) << error;
    ASSERT_EQ(rows.size(), 4u); // the header and the 3 recorded frames
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // A quote or newline in a text that was not quoted properly would split its row, and the
        // row would no longer be as wide as the header.
        ASSERT_EQ(rows[r].size(), rows[0].size());
        std::string name, date;
        // The CSV is UTF-8, where 0xFF is written as the two bytes C3 BF; the conversion brings it
        // back to the one byte of the frame. Column 1 holds the program name and column 2 the
        // revision date.
        ASSERT_TRUE(Utf8ToLatin1(rows[r][1], name));
        ASSERT_TRUE(Utf8ToLatin1(rows[r][2], date));
        EXPECT_EQ(name, kName);
        EXPECT_EQ(date, kDate);
    }
}

TEST_F(EvtoolOutput, EveryCommandsJsonHasOneStyle) {
    // The record command needs --force because SetUp has already written that log. It records the
    // same capture again.
    const std::string commands[] = {"decode " + capture_, "decode --log " + log_, "stats " + log_,
                                    "record --force --from " + capture_ + " --out " + log_,
                                    "render --page 105 " + capture_};
    for (const auto& command : commands) {
        const EvtoolRun run = RunEvtool(command);
        ASSERT_EQ(run.status, 0) << command << ": " << run.err;
        for (const auto& line : run.lines) {
            // The result is dropped; the call is made for the strict parse, which fails the test
            // on a bad line.
            ParsedLine(line);
            EXPECT_FALSE(HasSpaceOutsideStrings(line)) << command << ": " << line;
            EXPECT_EQ(line.find("\\u00FF"), std::string::npos) << "lower-case hex only";
        }
    }
}

TEST_F(EvtoolOutput, FieldsSelectByJsonNameInTheOrderGiven) {
    // In the export case the expected header has more names than were asked for: the record column
    // comes first, and modeVoltage spreads over four columns.
    struct Case {
        const char* name;
        std::string command;
        std::vector<std::string> members; // of "decoded", or the CSV header
    };
    const Case cases[] = {
        {"decode",
         "decode --fields chargeMode,programName " + capture_,
         {"chargeMode", "programName"}},
        {"decode --log", "decode --log --fields rawVoltage " + log_, {"rawVoltage"}},
        {"export",
         "export --csv --fields modeVoltage,chargeMode " + log_,
         {"record", "modeVoltage1", "modeVoltage2", "modeVoltage3", "modeVoltage4", "chargeMode"}},
    };
    for (const auto& c : cases) {
        const EvtoolRun run = RunEvtool(c.command);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        ASSERT_FALSE(run.lines.empty()) << c.name;
        if (c.command.rfind("export", 0) == 0) {
            std::vector<std::vector<std::string>> rows;
            std::string error;
            ASSERT_TRUE(ParseCsv(run.out, rows, error)) << error;
            EXPECT_EQ(rows[0], c.members) << c.name;
            EXPECT_EQ(rows[1].size(), c.members.size()) << c.name;
            continue;
        }
        // The first line is a decoded frame; the last one holds the counts and has no "decoded"
        // member.
        const JsonValue first = ParsedLine(run.lines[0]);
        ASSERT_NE(first.Find("decoded"), nullptr) << c.name;
        EXPECT_EQ(MemberNames(*first.Find("decoded")), c.members) << c.name;
    }

    // An unknown name, an empty list and a name given twice are all refused as usage errors before
    // anything is printed.
    for (const std::string& command :
         {"decode --fields chargeMode,bogus " + capture_, "decode --log --fields '' " + log_,
          "export --csv --fields programName,programName " + log_}) {
        const EvtoolRun run = RunEvtool(command);
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_TRUE(run.out.empty()) << command;
        EXPECT_NE(run.err.find("--fields: "), std::string::npos) << run.err;
    }
    const EvtoolRun unknown = RunEvtool("decode --fields bogus " + capture_);
    EXPECT_NE(
        unknown.err.find("unknown field 'bogus'; the fields are: programName, revisionDate, "),
        std::string::npos)
        << unknown.err;
    // The newline in the searched text pins this name as the last one in the list.
    EXPECT_NE(unknown.err.find(", chargerMinOutputPower\n"), std::string::npos) << unknown.err;
}

TEST_F(EvtoolOutput, DashReadsStandardInputAsAFileWouldBe) {
    const EvtoolRun fromFile = RunEvtool("decode " + capture_);
    const EvtoolRun fromStdin = RunEvtool("decode - < " + capture_);
    // RunEvtool puts the program before the first command, so the one after the pipe names it
    // itself. The first decode reads an empty input and prints zero counts, and the piped one
    // follows with the same output as for the file.
    const EvtoolRun fromPipe =
        RunEvtool("decode - < /dev/null; cat " + capture_ + " | " + EVTOOL_PATH + " decode -");
    ASSERT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, fromFile.out);
    EXPECT_EQ(fromPipe.out, "{\"lockedOn\":0,\"unLocked\":0}\n" + fromFile.out);

    const std::string piped = dir_ + "/piped.ev";
    const EvtoolRun rec = RunEvtool("record --from - --out " + piped + " < " + capture_);
    ASSERT_EQ(rec.status, 0) << rec.err;
    // The two logs must be equal byte for byte, so nothing in a log may depend on the name of its
    // input or on when it was made.
    EXPECT_EQ(Read(piped), Read(log_));
}

TEST_F(EvtoolOutput, ExportWritesToTheFileOfDashO) {
    const EvtoolRun toStdout = RunEvtool("export --csv " + log_);
    const std::string csv = dir_ + "/out.csv";
    const EvtoolRun toFile = RunEvtool("export --csv -o " + csv + " " + log_);
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    // With a file named by -o, stdout has to stay empty; with "-" the same CSV goes to stdout, as
    // it does without the option.
    EXPECT_TRUE(toFile.out.empty());
    EXPECT_EQ(Read(csv), toStdout.out);
    EXPECT_EQ(RunEvtool("export --csv -o - " + log_).out, toStdout.out);
}

} // namespace
