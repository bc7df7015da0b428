/*
 * Checks how a decoded telemetry record is printed as JSON and CSV, both by free functions and by
 * writers that are reused from one record to the next. The field table drives the checks: its
 * member pointers give each field's place in the record, which lets a changed byte be matched to
 * the field whose text must change. Expected output comes from golden files, literal cases, or a
 * newly built writer that has no earlier record to draw on. The last tests depend on write order,
 * since a reused writer carries state from the record it wrote before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/telemetry/frame_fixtures.h"

namespace {

// Binary mode keeps the \r\n of CSV lines intact on platforms that translate line ends. A file
// that cannot be opened fails the expectation with its path but does not stop the test; the result
// is then an empty string. Paths are relative to the working directory of the test run.
std::string ReadGolden(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cuts the two line-end characters off and splits at each comma, so "a,b\r\n" gives {"a", "b"} and
// "\r\n" gives one empty cell. Quotes get no special treatment, so this suits only lines whose
// texts contain no comma or quote.
std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (const char c : line.substr(0, line.size() - 2)) {
        if (c == ',') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.push_back(cell);
    return cells;
}

// Clears the whole array first, so a short text is padded with NUL bytes. At most N bytes are
// copied and no terminator is added: nine bytes fill a nine-byte array completely, which the
// ninth-byte case below relies on.
template <std::size_t N> void SetText(char (&text)[N], const std::string& bytes) {
    std::memset(text, 0, N);
    std::memcpy(text, bytes.data(), std::min(bytes.size(), N));
}

// offsetof needs a member's name, but the table holds pointers to members. The pointer that
// matches the field's kind is therefore applied to a real object, and the distance from the start
// of that object is the offset.
std::size_t OffsetOf(const DecodedField& field) {
    static const DecodedTelemetry d;
    const void* member = nullptr;
    switch (field.kind) {
    case FieldKind::Text:
        member = &(d.*field.text);
        break;
    case FieldKind::U8:
        member = &(d.*field.u8);
        break;
    case FieldKind::U16:
        member = &(d.*field.u16);
        break;
    case FieldKind::I16:
        member = &(d.*field.i16);
        break;
    case FieldKind::Double:
        member = &(d.*field.real);
        break;
    case FieldKind::U16Array:
        member = &(d.*field.u16Array);
        break;
    case FieldKind::DoubleArray:
        member = &(d.*field.realArray);
        break;
    }
    // The subtraction is done on char pointers so that the result counts bytes.
    return static_cast<std::size_t>(static_cast<const char*>(member) -
                                    reinterpret_cast<const char*>(&d));
}

// Sizes in bytes within the record. A text is 8 characters plus a terminator, and the arrays hold
// five elements, counting the index 0 that is not printed: 5 * 2 = 10 and 5 * 8 = 40.
std::size_t SizeOf(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return 9;
    case FieldKind::U8:
        return 1;
    case FieldKind::U16:
    case FieldKind::I16:
        return 2;
    case FieldKind::Double:
        return 8;
    case FieldKind::U16Array:
        return 10;
    case FieldKind::DoubleArray:
        return 40;
    }
    return 0;
}

// An array is aligned like its element, so a U16Array needs 2 although it is 10 bytes long. Texts
// and single bytes can start anywhere.
std::size_t AlignOf(FieldKind kind) {
    return kind == FieldKind::Double || kind == FieldKind::DoubleArray                       ? 8
           : kind == FieldKind::U16 || kind == FieldKind::I16 || kind == FieldKind::U16Array ? 2
                                                                                             : 1;
}

// Rounds n up to a multiple of a, relying on integer division: AlignUp(9, 2) is 10 / 2 * 2 = 10,
// and AlignUp(10, 2) is 11 / 2 * 2 = 10, so a multiple stays as it is. a must not be zero.
std::size_t AlignUp(std::size_t n, std::size_t a) {
    return (n + a - 1) / a * a;
}

// A field added to the record but not to the table would be missing from
// every output: the table must cover the record end to end, in its order,
// leaving only the padding the compiler puts between members.
TEST(DecodedFields, TableCoversTheRecordInItsOrder) {
    std::size_t end = 0;
    for (const auto& field : kDecodedFields) {
        // Each field must start where the previous one ended, moved up only by its own alignment.
        // After a text at 0 that ends at 9, a U16 is expected at 10. A table entry out of order
        // breaks this equality.
        EXPECT_EQ(OffsetOf(field), AlignUp(end, AlignOf(field.kind))) << field.name;
        end = OffsetOf(field) + SizeOf(field.kind);
    }
    // The last field has no successor to expose a gap after it, so the end is compared with the
    // record size, allowing for the padding that rounds a struct up to its own alignment.
    EXPECT_EQ(AlignUp(end, alignof(DecodedTelemetry)), sizeof(DecodedTelemetry));
}

TEST(DecodedFields, ZeroRecordMatchesTheGoldenOutput) {
    const DecodedTelemetry zero;
    // The JSON function writes no line end while the golden file has one, hence the added newline.
    // The CSV below needs none, because header and row bring their own.
    EXPECT_EQ(DecodedTelemetryJson(zero) + "\n", ReadGolden("golden/decoded_zero.json"));
    std::string csv;
    DecodedTelemetryCsvHeader(csv);
    DecodedTelemetryCsvRow(zero, csv);
    EXPECT_EQ(csv, ReadGolden("golden/decoded_zero.csv"));
}

// A text is its 8 characters, every byte of them: \n, \", \\ and \u00XX.
TEST(DecodedFields, JsonTextsCarryEveryByteAsItsCodePoint) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "     EVC", R"("     EVC")"},
        {"quote and backslash", "  a\"b\\c ", R"("  a\"b\\c ")"},
        {"control characters", "\x01\b\t\n\f\r\x1F ",
         R"("\u0001\u0008\u0009\n\u000c\u000d\u001f ")"},
        {"bytes from 0x7F on", "\x7F\x80\xE9\xFF    ", R"("\u007f\u0080\u00e9\u00ff    ")"},
        {"NUL bytes are kept", std::string("ab\0cd\0\0\0", 8), R"("ab\u0000cd\u0000\u0000\u0000")"},
        {"a ninth byte is the terminator's", "123456789", R"("12345678")"},
        {"never written", std::string(9, '\0'), R"("")"},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d;
        SetText(d.programName, c.bytes);
        EXPECT_EQ(FieldJson(d, "programName"), c.expected) << c.name;
    }
}

// The values sit at the edges of their types, where a wrong width or sign would show: 65535 read
// as signed 16 bits would print -1, and 0x80 as a signed byte -128. Bytes must print as numbers,
// not as characters.
TEST(DecodedFields, IntegersPrintAsStoredWithTheirSign) {
    DecodedTelemetry d;
    d.maxTemperature = -27;
    d.ampMinutesPerAmpHour = -60;
    d.maxAmpMinutesAllowed = -32768;
    d.delayedWakeUpMins = 65535;
    d.chargeMode = 255;
    d.portA = 0xFF;
    d.specialFlag1 = 0x80;
    struct Case {
        const char* field;
        const char* expected;
    };
    const Case cases[] = {
        {"maxTemperature", "-27"},
        {"ampMinutesPerAmpHour", "-60"},
        {"maxAmpMinutesAllowed", "-32768"},
        {"delayedWakeUpMins", "65535"},
        {"chargeMode", "255"},
        {"portA", "255"},
        {"specialFlag1", "128"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FieldJson(d, c.field), c.expected) << c.field;
    }
}

TEST(DecodedFields, ModeArraysShowIndicesOneToFour) {
    DecodedTelemetry d;
    // Index 0 gets values that appear nowhere else in the record, so printing it by mistake would
    // be noticed. The 999.5 below also contains "999", which lets the one search further down
    // cover both arrays.
    d.modeVoltage = {999, 1, 2, 3, 4};
    d.modeCurrent = {999.5, 0.5, 1.25, -0.0, 1e300};
    d.modeRowOrder = {7, 2, 1, 4, 3};
    EXPECT_EQ(FieldJson(d, "modeVoltage"), "[1,2,3,4]");
    EXPECT_EQ(FieldJson(d, "modeCurrent"), "[0.5,1.25,-0,1e+300]");
    EXPECT_EQ(FieldJson(d, "modeRowOrder"), "[2,1,4,3]");
    const std::string json = DecodedTelemetryJson(d);
    EXPECT_NE(json.find(R"("modeVoltage":[1,2,3,4],)"), std::string::npos);
    EXPECT_EQ(json.find("999"), std::string::npos) << "index 0 is never shown";

    std::string csv;
    DecodedTelemetryCsvHeader(csv);
    EXPECT_NE(csv.find(",modeVoltage1,modeVoltage2,modeVoltage3,modeVoltage4,"), std::string::npos);
    EXPECT_NE(csv.find(",modeRowOrder1,modeRowOrder2,modeRowOrder3,modeRowOrder4,"),
              std::string::npos);
}

TEST(DecodedFields, RealsReadBackToTheSameDouble) {
    const double values[] = {0.49,
                             10.5,
                             0.1 + 0.2,
                             1.0 / 3,
                             200 / 10.5 * 2,
                             -1 / 0.49,
                             4900.0 / 65535,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -0.0};
    for (const double v : values) {
        DecodedTelemetry d;
        d.voltageScaleFactor = v;
        const std::string text = FieldJson(d, "voltageScaleFactor");
        char* end = nullptr;
        const double back = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so reaching the terminator proves
        // that the whole text is a number.
        EXPECT_EQ(*end, '\0') << text;
        // Bits are compared because == treats 0.0 and -0.0 as equal and would let a lost sign
        // pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
    }
    // Reading back correctly is not enough: the text must also be the shortest one that does. 0.1
    // + 0.2 needs all 17 digits, while 10.0 is just "10" with no decimal point.
    DecodedTelemetry d;
    d.voltageScaleFactor = 0.1 + 0.2;
    d.currentScaleFactor = 10.0;
    d.rawVoltage = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FieldJson(d, "voltageScaleFactor"), "0.30000000000000004");
    EXPECT_EQ(FieldJson(d, "currentScaleFactor"), "10");
    EXPECT_EQ(FieldJson(d, "rawVoltage"), "null") << "JSON has no infinity";
}

// The kept texts of reals are found by a hash of the value's bits: many more
// values than entries, so entries are taken over again and again, and a text
// may only ever be the one of its own value.
TEST(RealTexts, GiveEachValueItsOwnShortestFormWhileEntriesAreTakenOver) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  2.2250738585072014e-308,
                                  1e23,
                                  0.1 + 0.2};
    // Adds 6000 values to the 9 above. The 20000 draws below therefore pick a value about three
    // times on average, mixing first writes with repeats whose entry may have been taken over in
    // between.
    for (int i = 0; i < 3000; ++i) {
        values.push_back(i / 7.0);
        values.push_back(-i * 4900.0 / 65535);
    }
    RealTexts texts;
    // A fixed seed repeats the same sequence of draws on a given library, so the round number
    // printed on failure can be reached again.
    std::srand(7);
    for (int round = 0; round < 20000; ++round) {
        const double v = values[static_cast<std::size_t>(std::rand()) % values.size()];
        char expected[32];
        const char* expectedEnd = std::to_chars(expected, expected + sizeof expected, v).ptr;
        char out[32 + 24];
        // The filler makes an end pointer that is too far along show up as '#' in the comparison.
        // Bytes after the returned end are not compared, so Write may leave anything there.
        std::memset(out, '#', sizeof out);
        const char* end = texts.Write(v, out);
        ASSERT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)),
                  std::string_view(expected, static_cast<std::size_t>(expectedEnd - expected)))
            << round;
    }
}

TEST(DecodedFields, CsvQuotesOnlyWhereNeededAndWritesUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // Bytes from 0x80 on are taken as code points and become two UTF-8 bytes: 0xE9 gives 0xC0 | 3
    // = 0xC3 and 0x80 | 0x29 = 0xA9. In the NUL case SetText pads five bytes to eight, and the two
    // quotes make the expected length 10.
    const Case cases[] = {
        {"plain", "     EVC", "     EVC"},
        {"comma", "  EV,C  ", "\"  EV,C  \""},
        {"quotes doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"CR and LF", "a\rb\nc   ", "\"a\rb\nc   \""},
        {"bytes from 0x80 as UTF-8", "\x80\xE9\xFF     ", "\xC2\x80\xC3\xA9\xC3\xBF     "},
        {"NUL bytes kept, quoted", std::string("ab\0,d", 5), std::string("\"ab\0,d\0\0\0\"", 10)},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d;
        SetText(d.revisionDate, c.bytes);
        // Starting from a non-empty string shows that the row function appends and does not clear
        // what the caller already has.
        std::string row = "kept";
        DecodedTelemetryCsvRow(d, row);
        ASSERT_EQ(row.substr(0, 4), "kept") << c.name << ": the line is appended";
        // The comma right after "kept" closes the first column, which is empty in this record;
        // revisionDate is the second column.
        const std::string prefix = "kept," + c.expected + ",";
        EXPECT_EQ(row.substr(0, prefix.size()), prefix) << c.name;
        EXPECT_EQ(row.substr(row.size() - 2), "\r\n") << c.name;
    }
}

TEST(DecodedFields, CsvRowMatchesTheHeaderAndTheJsonNumbers) {
    // A busy frame: every byte set, all four mode blocks in use.
    TelemetryFrame f = frameWith({});
    // Starts at 3 to leave the header bytes at 0 to 2 as the fixture set them.
    for (std::size_t i = 3; i < f.size(); ++i) {
        f[i] = static_cast<std::uint8_t>(0x41 + i % 26); // letters: texts need no quoting
    }
    // Must follow the loop, which would otherwise put the letter 'K' here (88 % 26 = 10).
    f[88] = 1;
    const auto d = DecodedFresh(f);

    std::string header;
    DecodedTelemetryCsvHeader(header);
    std::string row;
    DecodedTelemetryCsvRow(d, row);
    const auto names = SplitCsv(header);
    const auto cells = SplitCsv(row);
    // An assertion rather than an expectation, because the loop below uses one column index for
    // both vectors.
    ASSERT_EQ(names.size(), cells.size());

    // Moves through the CSV in step with the table: one column for a text or a number, four for an
    // array. A field that took a different number of columns would put every later comparison out
    // of step.
    std::size_t column = 0;
    for (const auto& field : kDecodedFields) {
        std::string json = DecodedFieldJson(field, d);
        if (field.kind == FieldKind::Text) {
            // JSON puts quotes around the text and CSV does not, as the letters in the frame need
            // neither quoting nor escapes.
            EXPECT_EQ("\"" + cells[column] + "\"", json) << field.name;
            ++column;
        } else if (json.front() == '[') {
            EXPECT_EQ("[" + cells[column] + "," + cells[column + 1] + "," + cells[column + 2] +
                          "," + cells[column + 3] + "]",
                      json)
                << field.name;
            EXPECT_EQ(names[column], std::string(field.name) + "1");
            column += 4;
        } else {
            EXPECT_EQ(cells[column], json) << field.name;
            EXPECT_EQ(names[column], field.name);
            ++column;
        }
    }
    // Catches columns left over after the last field of the table.
    EXPECT_EQ(column, cells.size());
}

} // namespace

namespace {

// One writer over a run of records prints each as a writer that never saw
// the ones before it: a kept text is reused only while its bits are the same.
TEST(DecodedFields, WritersReusedOverRecordsPrintEachAsAFreshWriterDoes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each step changes the record the one before left.
    const std::vector<std::pair<const char*, void (*)(DecodedTelemetry&, double)>> steps = {
        {"same record again", [](DecodedTelemetry&, double) {}},
        {"a real changes", [](DecodedTelemetry& d, double) { d.rawVoltage = 12.5; }},
        {"and goes back", [](DecodedTelemetry& d, double) { d.rawVoltage = 0.25; }},
        {"0 becomes -0", [](DecodedTelemetry& d, double) { d.filteredVoltage = -0.0; }},
        {"-0 becomes 0", [](DecodedTelemetry& d, double) { d.filteredVoltage = 0.0; }},
        {"a real JSON cannot hold", [](DecodedTelemetry& d, double v) { d.rawCurrent = v; }},
        {"one element of a real array", [](DecodedTelemetry& d, double) { d.modeCurrent[4] = 3; }},
        {"an element outside the array shown",
         [](DecodedTelemetry& d, double) { d.modeCurrent[0] = 99; }},
        {"an integer array element", [](DecodedTelemetry& d, double) { d.modeVoltage[2] = 400; }},
        {"a signed integer", [](DecodedTelemetry& d, double) { d.ampMinutesPerAmpHour = -60; }},
        {"a byte", [](DecodedTelemetry& d, double) { d.chargeMode = 255; }},
        {"a text", [](DecodedTelemetry& d, double) { std::memcpy(d.programName, "a\"b\n", 4); }},
        {"everything back to zero", [](DecodedTelemetry& d, double) { d = DecodedTelemetry{}; }},
    };
    // NaN is not equal even to itself while infinity is, so the two take different paths through
    // any comparison by value. Only the step that sets rawCurrent uses this argument.
    for (const double odd : {nan, inf}) {
        for (const FieldSelection& selection :
             {AllDecodedFields(), [] {
                  FieldSelection some;
                  std::string error;
                  EXPECT_TRUE(
                      ParseFieldList("modeCurrent,rawVoltage,chargeMode,rawCurrent", some, error));
                  return some;
              }()}) {
            // These two writers live through all the steps and carry their state along, while the
            // fresh pair inside the loop is rebuilt for each step.
            DecodedJsonWriter json(selection);
            DecodedCsvWriter csv(selection);
            std::string jsonOut(json.MaxSize(), '\0'), csvOut(csv.MaxSize(), '\0');
            DecodedTelemetry d;
            // The starting value that the "and goes back" step returns to.
            d.rawVoltage = 0.25;
            for (const auto& [what, change] : steps) {
                change(d, odd);
                DecodedJsonWriter freshJson(selection);
                DecodedCsvWriter freshCsv(selection);
                std::string jsonFresh(freshJson.MaxSize(), '\0'),
                    csvFresh(freshCsv.MaxSize(), '\0');
                // Write returns the end of what it wrote; the rest of the MaxSize() buffer is
                // filler or left from an earlier, longer line and must not be compared.
                const auto text = [](std::string& buffer, char* end) {
                    return std::string(buffer.data(), end);
                };
                EXPECT_EQ(text(jsonOut, json.Write(d, jsonOut.data())),
                          text(jsonFresh, freshJson.Write(d, jsonFresh.data())))
                    << what;
                EXPECT_EQ(text(csvOut, csv.Write(d, csvOut.data())),
                          text(csvFresh, freshCsv.Write(d, csvFresh.data())))
                    << what;
            }
        }
    }
}

} // namespace

namespace {

// Works for both writer types. Each call hands over a new zero-filled buffer, so a writer that
// reuses text must have kept it itself and cannot find it in the caller's buffer.
std::string Written(auto& writer, const DecodedTelemetry& d) {
    std::string buffer(writer.MaxSize(), '\0');
    return std::string(buffer.data(), writer.Write(d, buffer.data()));
}

// Turns a comma-separated list into a selection. A list that does not parse fails the test with
// the parser's message, but the selection is still returned.
FieldSelection Fields(const char* list) {
    FieldSelection selection;
    std::string error;
    EXPECT_TRUE(ParseFieldList(list, selection, error)) << error;
    return selection;
}

// Writes `next` then `base` again with the writers that last wrote `base`,
// and checks each line against a fresh writer's.
void ExpectSameAsFresh(DecodedJsonWriter& json, DecodedCsvWriter& csv,
                       const FieldSelection& selection, const DecodedTelemetry& base,
                       const DecodedTelemetry& next, const std::string& what) {
    // Ending on base restores the state the next call expects, so one pair of writers can serve a
    // whole loop of single-byte changes.
    for (const DecodedTelemetry* d : {&next, &base}) {
        DecodedJsonWriter freshJson(selection);
        DecodedCsvWriter freshCsv(selection);
        EXPECT_EQ(Written(json, *d), Written(freshJson, *d)) << what;
        EXPECT_EQ(Written(csv, *d), Written(freshCsv, *d)) << what;
    }
}

} // namespace

// A writer copies the text of the fields whose bytes did not change: a change
// of any one byte must show in exactly the fields made from it, in every
// selection (all, and some out of order with gaps between them).
TEST(DecodedFields, AChangedByteRewritesExactlyTheFieldsMadeFromIt) {
    TelemetryFrame patterned{};
    for (std::size_t i = 0; i < patterned.size(); ++i) {
        // 37 is odd, so the values do not repeat within 256 bytes, and neighbouring fields get
        // different contents. The header bytes are put back afterwards.
        patterned[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    patterned[0] = kHeader0;
    patterned[1] = kHeader1;
    patterned[2] = kHeader2;
    const std::vector<std::pair<const char*, DecodedTelemetry>> bases = {
        {"zero record", DecodedTelemetry{}},
        {"decoded frame", DecodedFresh(patterned)},
    };
    const std::vector<FieldSelection> selections = {
        AllDecodedFields(),
        Fields("portB,rawCurrent,programName,modeAmpHours,chargeMode,revisionDate,"
               "chargerMinOutputPower,modeVoltage"),
    };
    for (const FieldSelection& selection : selections) {
        for (const auto& [name, base] : bases) {
            DecodedJsonWriter json(selection);
            DecodedCsvWriter csv(selection);
            // The output is dropped on purpose: this write gives the writers the base record that
            // ExpectSameAsFresh assumes they wrote last.
            Written(json, base);
            Written(csv, base);
            // Runs over padding bytes too. No field holds those, so there every field must keep
            // its text.
            for (std::size_t b = 0; b < sizeof(DecodedTelemetry); ++b) {
                DecodedTelemetry next = base;
                // XOR with a nonzero constant is sure to change the byte, whatever it held. Access
                // through unsigned char is allowed for any object.
                reinterpret_cast<unsigned char*>(&next)[b] ^= 0xA5;
                const std::string what = std::string(name) + ", record byte " + std::to_string(b);
                // Only the field that holds the byte may change; it must
                // unless the byte is one it does not show.
                for (const auto& field : kDecodedFields) {
                    const std::size_t at = OffsetOf(field);
                    const bool holds = b >= at && b < at + SizeOf(field.kind);
                    // Leaves out the bytes a field stores but does not print: element 0 of an
                    // array and the ninth byte of a text. For a DoubleArray at offset 40, bytes 40
                    // to 47 are not shown and 48 to 79 are.
                    const bool shown = holds &&
                                       !(field.kind == FieldKind::U16Array && b < at + 2) &&
                                       !(field.kind == FieldKind::DoubleArray && b < at + 8) &&
                                       !(field.kind == FieldKind::Text && b == at + 8);
                    const bool changed =
                        DecodedFieldJson(field, next) != DecodedFieldJson(field, base);
                    // Read as two implications: a changed text means the field holds the byte, and
                    // a shown byte means the text changed. For a byte that is held but not shown,
                    // either result passes.
                    EXPECT_TRUE(holds || !changed) << what << ": " << field.name;
                    EXPECT_TRUE(!shown || changed) << what << ": " << field.name;
                }
                ExpectSameAsFresh(json, csv, selection, base, next, what);
            }
        }
        // The same through decoding: each byte of a frame, changed.
        DecodedJsonWriter json(selection);
        DecodedCsvWriter csv(selection);
        const DecodedTelemetry base = DecodedFresh(patterned);
        // Skips the three header bytes. One frame byte may affect several fields or none, so this
        // part checks only that reused and fresh writers agree, not which fields changed.
        for (std::size_t i = 3; i < patterned.size(); ++i) {
            TelemetryFrame changed = patterned;
            changed[i] ^= 0xA5;
            ExpectSameAsFresh(json, csv, selection, base, DecodedFresh(changed),
                              "frame byte " + std::to_string(i));
        }
    }
}
