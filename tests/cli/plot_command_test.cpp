// evtool plot as a user runs it, on a log recorded from the simulated charge
// controller: a PNG of the asked size with the bands and curves on it, an SVG
// that parses and names them, and clear errors with their statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "telemetry/charge_curve.h"
#include "tests/cli/evtool_run.h"
#include "tests/cli/simulated_log.h"

namespace {

// Runs evtool plot through RunEvtool and checks its exit status, its stderr and the image file it
// leaves. The suite records one log from the simulator before the first test, and the tests share
// it through the static folder, so none of them may change it; a test that needs a damaged log
// works on a copy. The PNG is judged by counting pixels of the colours that the chart's own tables
// give, the SVG by reading its text elements. Refusals run from a table of arguments, statuses and
// message starts.
class PlotCommand : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<PlotDir>();
        ASSERT_TRUE(RecordSimulatedLog(dir_->Path("SIM.EV")));
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::string Path(const std::string& name) { return dir_->Path(name); }
    static std::string Log() { return Path("SIM.EV"); }

    static std::unique_ptr<PlotDir> dir_;
};
std::unique_ptr<PlotDir> PlotCommand::dir_;

// Takes 0xRRGGBB, as the colour tables hold it: 0x1F77B4 gives red 0x1F, green 0x77 and blue 0xB4.
// The shifts bind tighter than the masks, so no inner parentheses are needed.
QRgb Rgb(std::uint32_t rgb) {
    return qRgb(rgb >> 16 & 0xff, rgb >> 8 & 0xff, rgb & 0xff);
}

// Compares each channel on its own, not their sum: with 24, (100,100,100) is near (124,76,100) but
// not near (125,100,100). With 0 only the exact colour passes; alpha is not looked at.
bool Near(QRgb a, QRgb b, int within) {
    return std::abs(qRed(a) - qRed(b)) <= within && std::abs(qGreen(a) - qGreen(b)) <= within &&
           std::abs(qBlue(a) - qBlue(b)) <= within;
}

int CountNear(const QImage& image, QRgb colour, int within) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixel() converts from whatever format the PNG was loaded in, so the count does not
            // depend on the image's depth or palette.
            count += Near(image.pixel(x, y), colour, within) ? 1 : 0;
        }
    }
    return count;
}

// Every text of the SVG's <text> elements, after checking that it parses.
std::set<std::string> SvgTexts(const std::string& path, std::string& problem) {
    QFile file(QString::fromStdString(path));
    std::set<std::string> texts;
    if (!file.open(QIODevice::ReadOnly)) {
        // The caller passes in an empty problem and takes an empty one back as success; it is
        // written only when something is wrong.
        problem = "cannot open";
        return texts;
    }
    QXmlStreamReader xml(&file);
    bool root = true;
    // atEnd() also turns true after a parse error, so a broken file ends the loop as well; only
    // the hasError() check after it tells the two endings apart.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        // Only the first start element is the root, so the flag is cleared as soon as one has been
        // seen.
        if (root && xml.name() != QLatin1String("svg")) {
            problem = "the root is " + xml.name().toString().toStdString();
        }
        root = false;
        if (xml.name() == QLatin1String("text")) {
            // Child elements are included so that a label split into spans is read as one text,
            // and simplified() folds its white space. Labels drawn twice fall together in the set,
            // which is why a count is 0 or 1.
            texts.insert(xml.readElementText(QXmlStreamReader::IncludeChildElements)
                             .simplified()
                             .toStdString());
        }
    }
    if (xml.hasError()) {
        problem = xml.errorString().toStdString();
    }
    return texts;
}

TEST_F(PlotCommand, WritesAPngOfTheAskedSizeWithTheModeBandsAndTheCurves) {
    // Kept in the build tree: the README's picture is this one.
    const std::string png = PLOT_OUTPUT_DIR "/charge-session.png";
    const EvtoolRun run = RunEvtool("plot " + Log() + " -o " + png + " --size 900x450");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(png), "PNG"));
    EXPECT_EQ(image.size(), QSize(900, 450));

    const int all = image.width() * image.height();
    const int background = CountNear(image, qRgb(255, 255, 255), 0);
    // At 900x450 there are 405000 pixels, so more than 101250 of them must differ from pure white.
    EXPECT_GT(all - background, all / 4) << "hardly anything drawn";
    // The bands of the session's charging modes fill their colour; each
    // default curve shows its own.
    for (const unsigned mode : {1u, 2u, 3u, 4u, 254u}) {
        // Tolerance 0: a band has to show its exact table colour somewhere, in more than 400
        // pixels, whatever the curves cover.
        EXPECT_GT(CountNear(image, Rgb(ChargeModeColour(mode)), 0), 400) << "mode " << mode;
    }
    for (std::size_t c = 0; c < kDefaultChargeCurveCount; ++c) {
        // A curve is thin and its edges may be blended with what lies behind, so shades up to 24
        // away per channel count too, and 40 pixels are enough.
        EXPECT_GT(CountNear(image, Rgb(kChargeCurveFields[c].rgb), 24), 40)
            << kChargeCurveFields[c].Name();
    }
}

TEST_F(PlotCommand, WritesAnSvgThatParsesAndNamesTheModesAndTheCurvesAsked) {
    struct Case {
        const char* name;
        std::string fields;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    } cases[] = {
        {"default curves",
         "",
         {"Filtered Voltage", "Filtered Current", "Filtered Temperature 1",
          "Filtered Temperature 2", "State of Charge", "Constant Current", "Constant Voltage",
          "Charge Complete", "OXLA Charging", "Trelmoxa Charging"},
         {"Raw Voltage"}},
        {"picked curves",
         " --fields stateOfCharge,rawVoltage",
         {"State of Charge", "Raw Voltage", "Constant Current"},
         {"Filtered Voltage", "Filtered Current"}},
    };
    for (const auto& c : cases) {
        const std::string svg = Path("session.svg");
        // Both cases write the same file; without this a run that wrote nothing would be judged by
        // the picture of the case before.
        std::filesystem::remove(svg);
        // The fields text brings its own leading space, or is empty, so it can be appended as it
        // is.
        const EvtoolRun run = RunEvtool("plot " + Log() + " -o " + svg + c.fields);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        std::string problem;
        const std::set<std::string> texts = SvgTexts(svg, problem);
        EXPECT_EQ(problem, "") << c.name;
        for (const auto& t : c.shown) {
            EXPECT_EQ(texts.count(t), 1u) << c.name << ": " << t;
        }
        for (const auto& t : c.notShown) {
            EXPECT_EQ(texts.count(t), 0u) << c.name << ": " << t;
        }
    }
}

TEST_F(PlotCommand, RefusesWhatItCannotDoWithAClearMessageAndStatus) {
    const std::string empty = Path("EMPTY.EV");
    std::ofstream(empty).close();
    // A log that was started and never got a frame: its header alone.
    const std::string headerOnly = Path("HEADER.EV");
    // Overwriting is asked for because copy_file fails when the target is already there.
    std::filesystem::copy_file(Log(), headerOnly,
                               std::filesystem::copy_options::overwrite_existing);
    // Cuts the copy after its first 256 bytes, the size of one record, so the header stays whole
    // and no frame follows.
    std::filesystem::resize_file(headerOnly, 256);
    const std::string missing = Path("MISSING.EV");
    const std::string fifo = Path("FIFO.EV");
    ::unlink(fifo.c_str());
    // mkfifo fails on a name that exists, hence the unlink before it. Nothing ever opens this FIFO
    // for writing, so a plain blocking open for reading would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string png = Path("x.png");
    struct Case {
        const char* name;
        std::string arguments;
        // 2 stands for arguments that are refused, 1 for arguments that are fine but name a file
        // that cannot be read, plotted or written.
        int status;
        // Only the start of stderr is compared. Entries that end in a line break pin the whole
        // first line; the others leave the rest open, such as the system's reason after "cannot
        // write".
        std::string errStart;
    } cases[] = {
        {"unknown curve", "plot " + Log() + " -o " + png + " --fields stateOfCharge,volts", 2,
         "evtool plot: unknown curve 'volts'; the curves are filteredVoltage, filteredCurrent, "
         "filteredTemperature1, filteredTemperature2, stateOfCharge, rawVoltage, rawCurrent, "
         "rawTemperature1, rawTemperature2\n"},
        {"empty curve list", "plot " + Log() + " -o " + png + " --fields ''", 2,
         "evtool plot: an empty curve name"},
        {"no image", "plot " + Log(), 2, "evtool plot: expected LOG.EV and -o FILE.png|FILE.svg"},
        {"no log", "plot -o " + png, 2, "evtool plot: expected LOG.EV and -o"},
        {"other format", "plot " + Log() + " -o " + Path("x.bmp"), 2,
         "evtool plot: '" + Path("x.bmp") + "' names neither a .png nor a .svg file"},
        {"bad size", "plot " + Log() + " -o " + png + " --size 10x10", 2,
         "evtool plot: --size takes WxH"},
        {"unknown option", "plot " + Log() + " -o " + png + " --colour", 2,
         "evtool plot: unexpected argument '--colour'"},
        {"missing log", "plot " + missing + " -o " + png, 1,
         "evtool plot: cannot open '" + missing + "': No such file or directory\n"},
        {"a FIFO, never waited on", "plot " + fifo + " -o " + png, 1,
         "evtool plot: cannot open '" + fifo + "': not a regular file\n"},
        {"empty file", "plot " + empty + " -o " + png, 1,
         "evtool plot: " + empty + " holds no frames\n"},
        {"header only", "plot " + headerOnly + " -o " + png, 1,
         "evtool plot: " + headerOnly + " holds no frames\n"},
        {"unwritable image", "plot " + Log() + " -o " + Path("no/such/dir.png"), 1,
         "evtool plot: cannot write '" + Path("no/such/dir.png") + "': "},
    };
    for (const auto& c : cases) {
        // Removed before each run, so the last check in the loop speaks of this run alone: a
        // refused plot must not leave an image behind.
        std::filesystem::remove(png);
        const EvtoolRun run = RunEvtool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << c.name << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(png)) << c.name;
    }
}

TEST_F(PlotCommand, HelpGivesTheOptionsAndTheExitStatuses) {
    const EvtoolRun run = RunEvtool("plot --help");
    EXPECT_EQ(run.status, 0);
    std::string text;
    for (const auto& l : run.lines) {
        text += l + "\n";
    }
    EXPECT_EQ(text.rfind("usage: evtool plot LOG.EV -o FILE.png|FILE.svg", 0), 0u) << text;
    EXPECT_NE(text.find("Exit status: 0"), std::string::npos) << text;
    EXPECT_NE(RunEvtool("--help").lines.size(), 0u);
}

} // namespace
