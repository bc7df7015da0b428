// What the file commands print and record for one simulated charge session,
// against digests taken from evtool before its writers kept the last text of
// each field and record wrote its frames in batches: the output must stay the
// same, byte for byte. A change to the simulator changes the session; the
// digests are then taken again from an evtool whose output is trusted.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli/evtool_run.h"

namespace {

// FNV-1a, 64 bits: a digest any language computes in a few lines.
std::uint64_t Digest(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string Hex(std::uint64_t h) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

class GoldenOutput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(testing::TempDir() + "evtool_golden_" + std::to_string(::getpid()));
        std::filesystem::create_directories(*dir_);
        const EvtoolRun sim =
            RunEvtool("simulate --out " + *dir_ + "/g.bin --frames 3000 --faults on --seed 11");
        ASSERT_EQ(sim.status, 0) << sim.err;
        const EvtoolRun rec =
            RunEvtool("record --from " + *dir_ + "/g.bin --out " + *dir_ + "/g.ev");
        ASSERT_EQ(rec.status, 0) << rec.err;
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }
    static std::string* dir_;
};
std::string* GoldenOutput::dir_ = nullptr;

struct GoldenCase {
    const char* arguments; // %s is the scratch folder
    std::size_t size;
    const char* digest;
};

TEST_F(GoldenOutput, FileCommandsPrintWhatTheyAlwaysPrinted) {
    const GoldenCase cases[] = {
        {"decode %s/g.bin", 6290770, "e65c250bd2214db7"},
        {"decode --log %s/g.ev", 6282539, "02128704b56f5864"},
        {"export %s/g.ev --csv", 1656947, "d43f9dcc5c7e6640"},
        {"decode --fields rawVoltage,modeVoltage,programName,chargeMode %s/g.bin", 372248,
         "2ea8c5aab2740706"},
        {"export %s/g.ev --csv --fields filteredCurrent,modeCurrent", 275991, "a0b854c4f2ddacbf"},
    };
    for (const GoldenCase& c : cases) {
        char arguments[512];
        std::snprintf(arguments, sizeof arguments, c.arguments, dir_->c_str());
        const EvtoolRun run = RunEvtool(arguments);
        ASSERT_EQ(run.status, 0) << arguments << ": " << run.err;
        EXPECT_EQ(run.out.size(), c.size) << arguments;
        EXPECT_EQ(Hex(Digest(run.out)), c.digest) << arguments;
    }
}

TEST_F(GoldenOutput, RecordWritesTheLogItAlwaysWrote) {
    std::ifstream in(*dir_ + "/g.ev", std::ios::binary);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(log.size(), 714752u);
    EXPECT_EQ(Hex(Digest(log)), "6ac4e96b2781c732");
}

} // namespace
