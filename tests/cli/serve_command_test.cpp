// evtool serve as a process on a loopback port: the page a real browser
// (Debian's chromium, headless) shows against evtool render of the same
// frame, the JSON endpoints against render and decode, the pushed stream,
// the token, the recorded log's download and the exit statuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/cli/evtool_process.h"
#include "tests/cli/evtool_run.h"
#include "tests/cli/http_get.h"
#include "tests/cli/one_frame_log.h"

namespace {

using Clock = std::chrono::steady_clock;

// The ("text", x, y) of every text a draw list's JSON lines or a page's
// JSON holds.
using Texts = std::vector<std::tuple<std::string, int, int>>;
// Picks the text ops out with a regex instead of a JSON parser, so one function serves render's
// lines and the /api/screen body. {"op":"text","x":8,"y":20,"font":"system","text":"Amps"} gives
// ("Amps", 8, 20); other ops are passed over.
Texts JsonTexts(const std::string& json) {
    Texts texts;
    // The keys must come in exactly this order with no spaces and with unsigned coordinates. An op
    // written differently is not matched and is missing from the result, without an error here.
    static const std::regex op(
        R"re(\{"op":"text","x":(\d+),"y":(\d+),"font":"\w+","text":"((?:[^"\\]|\\.)*)"\})re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), op); it != std::sregex_iterator();
         ++it) {
        std::string text = (*it)[3];
        // An escaped quote becomes a bare one, so the text can equal the one DomTexts reads from
        // the page.
        text = std::regex_replace(text, std::regex(R"(\\")"), "\"");
        texts.emplace_back(text, std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
    // Sorting by text, then x, then y makes the comparison independent of drawing order.
    // Duplicates are kept, so a text drawn twice must be there twice on both sides.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The same of the SVG page texts in a browser's DOM: <text x=".." y=".."> with
// the baseline 12 px below the top.
Texts DomTexts(const std::string& dom) {
    Texts texts;
    // Takes text elements of class f or s and skips others. The text may run up to the next "<"
    // because a serialized DOM writes a literal one as an entity.
    static const std::regex text(
        R"re(<text x="(\d+)" y="(\d+)" class="[fs]"[^>]*>([^<]*)</text>)re");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), text); it != std::sregex_iterator();
         ++it) {
        std::string t = (*it)[3];
        t = std::regex_replace(t, std::regex("&amp;"), "&");
        t = std::regex_replace(t, std::regex("&lt;"), "<");
        t = std::regex_replace(t, std::regex("&gt;"), ">");
        t = std::regex_replace(t, std::regex("&quot;"), "\"");
        // Turns the SVG baseline back into the draw list's top: y="32" becomes 20, which is what
        // JsonTexts reports for the same text.
        texts.emplace_back(t, std::stoi((*it)[1]), std::stoi((*it)[2]) - 12);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Headless chromium in a process group of its own, with a profile of its own
// and nothing but the page to fetch; ended by its group's id.
std::string Chromium(const std::string& dir, const std::vector<std::string>& what) {
    // The output goes to a file, not a pipe: the parent reads nothing until the child has ended,
    // and a full pipe would block the child. A later call with the same folder truncates the file,
    // so calls must not overlap.
    const std::string out = dir + "/chromium.out";
    std::vector<std::string> arguments = {"chromium",
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--user-data-dir=" + dir + "/profile",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--disable-extensions",
                                          "--disable-default-apps"};
    arguments.insert(arguments.end(), what.begin(), what.end());
    std::vector<char*> argv;
    // By reference, because argv keeps pointers into these strings. A copy would leave them
    // dangling, and so could any change to the vector after this loop.
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Parent and child both call setpgid, so the group exists whichever of them runs first, and
    // the kill of -pid below reaches it. If chromium cannot be executed the child exits with 127;
    // the status is not examined, and the caller sees empty output.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, 1);
        ::dup2(null, 2);
        ::execvp("chromium", argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int raw = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs. The child's pid or an error ends
    // the loop.
    while (::waitpid(pid, &raw, WNOHANG) == 0) {
        // On a timeout the whole group is killed first, then the blocking waitpid reaps the child
        // without a long wait.
        if (Clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            // Not fatal: the function still returns whatever was written, and the caller's own
            // checks go on from there.
            ADD_FAILURE() << "chromium did not finish";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL); // helpers it may have left behind
    return ReadWholeFile(out);
}

// Gives a test a folder with a recorded frame and the steps to run the server on it: Start,
// WaitForFrame where a frame is needed, requests, then Signal and Wait for the exit status. The
// EvtoolProcess belongs to the test, not to the fixture, so one test can run several servers.
class Serve : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process use the same name in turn, as TearDown removes the folder.
        dir_ = testing::TempDir() + "evtool_serve_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(WriteOneFrameLog(dir_));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Starts serve with `more` options on a free loopback port; the port, or
    // 0 when it did not say its URL.
    std::uint16_t Start(std::unique_ptr<EvtoolProcess>& serve, std::vector<std::string> more,
                        const std::string& source = "") {
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The number
        // chosen is known only from the URL that serve prints.
        std::vector<std::string> arguments = {
            "serve", "--port", source.empty() ? "log:" + Path("same.EV") + ",speed=2" : source,
            "--http", "127.0.0.1:0"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        serve = std::make_unique<EvtoolProcess>(arguments);
        const std::string url = serve->ReadLine();
        std::smatch m;
        if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) {
            ADD_FAILURE() << "no URL: '" << url << "' " << serve->Err();
            return 0;
        }
        return static_cast<std::uint16_t>(std::stoi(m[1]));
    }
    // Waits until the server has a frame to show.
    void WaitForFrame(std::uint16_t port, const std::string& extra = "") {
        // Giving up after 20 seconds is silent; the assertions that follow in the test then report
        // the missing frame.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Get(port, "/api/frame", extra).status != 200 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::string Rendered(int page) {
        const EvtoolRun run =
            RunEvtool("render --page " + std::to_string(page) + " " + Path("frame.cap"));
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    std::string dir_;
};

// Three views of one frame must agree text by text: render's output as the reference, the DOM
// after the page's script has run, and the /api/screen answer.
TEST_F(Serve, TheBrowserShowsWhatRenderDrawsForTheFrame) {
    std::unique_ptr<EvtoolProcess> serve;
    const std::uint16_t port = Start(serve, {});
    ASSERT_NE(port, 0);
    WaitForFrame(port);
    for (const int page : {105, 116, 104, 125}) {
        const std::string url =
            "http://127.0.0.1:" + std::to_string(port) + "/?page=" + std::to_string(page);
        const std::string dom = Chromium(dir_, {"--dump-dom", url});
        // The page's script has drawn it.
        EXPECT_TRUE(std::regex_search(dom, std::regex(R"(data-updates="[1-9])"))) << page;
        const Texts expected = JsonTexts(Rendered(page));
        // Guards the comparisons below: two empty lists would be equal and prove nothing.
        ASSERT_GT(expected.size(), 10u) << page;
        EXPECT_EQ(DomTexts(dom), expected) << page;
        EXPECT_EQ(JsonTexts(Get(port, "/api/screen?page=" + std::to_string(page)).body), expected)
            << page;
    }
    // A screenshot is taken offline, from the page alone.
    const std::string png = Path("page.png");
    Chromium(dir_, {"--hide-scrollbars", "--window-size=680,1000", "--screenshot=" + png,
                    "http://127.0.0.1:" + std::to_string(port) + "/?page=105"});
    // A PNG file starts with the byte 0x89 and then the letters PNG, so the check skips the first
    // character.
    EXPECT_EQ(ReadWholeFile(png).substr(1, 3), "PNG");
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(), 0) << serve->Err();
}

TEST_F(Serve, EndpointsAnswerWithTheFramesValuesAndSayWhatIsWrong) {
    std::unique_ptr<EvtoolProcess> serve;
    const std::uint16_t port = Start(serve, {});
    ASSERT_NE(port, 0);
    WaitForFrame(port);
    // /api/frame is decode's line for the frame.
    const EvtoolRun decode =
        RunEvtool("decode --fields rawVoltage,chargeMode,programName " + Path("frame.cap"));
    ASSERT_FALSE(decode.lines.empty());
    const std::string frame = Get(port, "/api/frame").body;
    for (const char* field : {"\"rawVoltage\":", "\"chargeMode\":", "\"programName\":"}) {
        // Cuts the field from its key up to the next comma or brace: from
        // {"rawVoltage":512,"chargeMode":3} it takes "rawVoltage":512. Searching for that piece
        // makes the order of fields in /api/frame irrelevant.
        const std::size_t at = decode.lines[0].find(field);
        ASSERT_NE(at, std::string::npos);
        const std::string value =
            decode.lines[0].substr(at, decode.lines[0].find_first_of(",}", at) - at);
        EXPECT_NE(frame.find(value), std::string::npos) << value << " in " << frame;
    }
    struct Row {
        std::string target;
        std::string method;
        int status;
        std::string says;
    };
    // A page may be named by letter or by number, as r answering with page 125 shows. An unknown
    // page is 404 for the page itself, while a missing or malformed one is 400 for /api/screen.
    const Row rows[] = {
        {"/", "GET", 200, "<svg id=\"screen\""},
        {"/?page=o", "GET", 200, "\"ops\":[{\"op\":\"text\""},
        {"/?page=b", "GET", 200, "Battery Data</title>"},
        {"/?page=999", "GET", 404, "page= takes a page"},
        {"/api/screen", "GET", 400, "page= takes a page"},
        {"/api/screen?page=x", "GET", 400, "page= takes a page"},
        {"/api/screen?page=r", "GET", 200, "{\"page\":125,"},
        {"/api/status", "GET", 200, "\"state\":\"live\""},
        {"/api/trends", "GET", 200, "\"name\":\"filteredVoltage\""},
        {"/log", "GET", 404, "no log is being recorded"},
        {"/nowhere", "GET", 404, "not found"},
        {"/", "POST", 405, "only GET"},
        {"/", "HEAD", 200, ""},
    };
    for (const Row& row : rows) {
        // An empty `says` is found in any body, so the HEAD row checks just the status; its empty
        // body is checked after the loop.
        const Reply reply = Get(port, row.target, "", row.method);
        EXPECT_EQ(reply.status, row.status) << row.method << " " << row.target;
        EXPECT_NE(reply.body.find(row.says), std::string::npos)
            << row.method << " " << row.target << ": " << reply.body.substr(0, 200);
    }
    EXPECT_EQ(Get(port, "/", "", "HEAD").body, "") << "HEAD has no body";
    serve->Signal(SIGINT);
    EXPECT_EQ(serve->Wait(), 0) << serve->Err();
}

TEST_F(Serve, EachFrameIsPushedToTheStreamOfItsPage) {
    std::unique_ptr<EvtoolProcess> serve;
    const std::uint16_t port = Start(serve, {});
    ASSERT_NE(port, 0);
    // Reads the frame counter from each status event. It serves twice: to decide when enough of
    // the stream has arrived and to check the order afterwards.
    auto events = [](const std::string& text) {
        std::vector<std::uint64_t> frames;
        static const std::regex event(R"(data: \{"status":\{"frames":(\d+),)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), event);
             it != std::sregex_iterator(); ++it) {
            frames.push_back(std::stoull((*it)[1]));
        }
        return frames;
    };
    // The predicate is met once four events have arrived, so the test need not wait for the stream
    // to end.
    const Reply stream = Get(port, "/events?page=f", "", "GET",
                             [&](const std::string& text) { return events(text).size() >= 4; });
    EXPECT_EQ(stream.status, 200);
    EXPECT_NE(stream.head.find("Content-Type: text/event-stream"), std::string::npos);
    const auto frames = events(stream.body);
    ASSERT_GE(frames.size(), 4u) << stream.body.substr(0, 300);
    // Equal neighbours are allowed, so the counter may repeat. The next check still demands
    // progress after the second event: 3, 3, 4, 5 passes, but 3, 4, 4, 4 fails.
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_GT(frames.back(), frames[1]) << "new frames, not the same again";
    EXPECT_NE(stream.body.find("\"screen\":{\"page\":123,"), std::string::npos);
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(), 0) << serve->Err();
}

TEST_F(Serve, WithATokenFileEveryRequestMustCarryTheToken) {
    // The blanks and the newline around the token are deliberate: the requests below carry it
    // without them and must be accepted.
    std::ofstream(Path("token")) << "  s3cret-Token \n";
    std::unique_ptr<EvtoolProcess> serve;
    const std::uint16_t port = Start(serve, {"--token-file", Path("token")});
    ASSERT_NE(port, 0);
    struct Row {
        std::string target;
        std::string headers;
        int status;
    };
    // A shortened token and one with an extra character are both refused, so the whole value has
    // to match. The query parameter or the Bearer header is enough alone.
    const Row rows[] = {
        {"/", "", 403},
        {"/api/status", "", 403},
        {"/events?page=105", "", 403},
        {"/api/status?token=s3cret-Tok", "", 403},
        {"/api/status?token=s3cret-Token2", "", 403},
        {"/api/status", "Authorization: Bearer wrong\r\n", 403},
        {"/api/status?token=s3cret-Token", "", 200},
        {"/api/status", "Authorization: Bearer s3cret-Token\r\n", 200},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Get(port, row.target, row.headers).status, row.status)
            << row.target << row.headers;
    }
    // The page's links and stream carry the token on.
    const std::string page = Get(port, "/?page=105&token=s3cret-Token").body;
    EXPECT_NE(page.find("href=\"/?page=116&token=s3cret-Token\""), std::string::npos);
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(), 0) << serve->Err();
}

TEST_F(Serve, TheRecordedLogIsOfferedForDownloadAndClosedWhole) {
    std::unique_ptr<EvtoolProcess> serve;
    const std::uint16_t port = Start(serve, {"--record", Path("served.EV")});
    ASSERT_NE(port, 0);
    WaitForFrame(port);
    EXPECT_NE(Get(port, "/").body.find(">Download served.EV</a>"), std::string::npos);
    // Active Log Stats shows the recording's figures (values are in the
    // proportional font; the labels alone are all fixed).
    std::string stats;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The comma expression sleeps only when the value is still missing and time is left, then
    // yields true so that the loop goes on.
    do {
        stats = Get(port, "/api/screen?page=a").body;
    } while (stats.find("\"font\":\"system\"") == std::string::npos && Clock::now() < deadline &&
             (std::this_thread::sleep_for(std::chrono::milliseconds(50)), true));
    EXPECT_NE(stats.find("Total Data Records"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"font\":\"system\""), std::string::npos) << stats;
    const Reply log = Get(port, "/log");
    EXPECT_EQ(log.status, 200);
    EXPECT_NE(log.head.find("attachment; filename=\"served.EV\""), std::string::npos) << log.head;
    // Two blocks of 256 bytes at least, so that the second one exists for the comparison with the
    // closed file below.
    EXPECT_GE(log.body.size(), 2u * 256);
    EXPECT_EQ(log.body.size() % 256, 0u);
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->Wait(), 0) << serve->Err();
    const std::string file = ReadWholeFile(Path("served.EV"));
    EXPECT_EQ(file.size() % 256, 0u);
    // Recording goes on after the download, so the closed file may be longer than the downloaded
    // copy but not shorter.
    EXPECT_GE(file.size(), log.body.size());
    // Compares bytes 256 to 511; the first block is left out, so a difference there does not fail
    // the test.
    EXPECT_EQ(file.substr(256, 256), log.body.substr(256, 256));

    // A log that holds data is kept unless --force.
    const EvtoolRun again =
        RunEvtool("serve --port sim --http 127.0.0.1:0 --record " + Path("served.EV"));
    // The first server has already exited, so the refusal comes from the data in the file, not
    // from a process still holding it.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("--force overwrites it"), std::string::npos) << again.err;
}

TEST_F(Serve, ExitStatusesAndRefusals) {
    // The source has ended: the last page stays served until stopped.
    std::unique_ptr<EvtoolProcess> ended;
    const std::uint16_t port = Start(ended, {}, "replay-fast:" + Path("frame.cap"));
    ASSERT_NE(port, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Get(port, "/api/status").body.find("\"state\":\"ended\"") == std::string::npos &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(Get(port, "/api/status").body.find("\"state\":\"ended\""), std::string::npos);
    ended->Signal(SIGTERM);
    EXPECT_EQ(ended->Wait(), 0) << ended->Err();

    // A source that goes away: the page says so and the stop is status 1.
    EvtoolProcess simulator({"simulate", "--tcp", "0", "--speed", "20"});
    const std::string tcp = simulator.ReadLine();
    // rfind with position 0 is a test for the prefix. The line is then passed unchanged to serve
    // as its --port source.
    ASSERT_EQ(tcp.rfind("tcp:127.0.0.1:", 0), 0u) << tcp << simulator.Err();
    std::unique_ptr<EvtoolProcess> lost;
    const std::uint16_t lostPort = Start(lost, {}, tcp);
    ASSERT_NE(lostPort, 0);
    // A frame must have arrived before the simulator is stopped; otherwise this could test a
    // failed connection instead of a lost one.
    WaitForFrame(lostPort);
    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.Wait(), 0);
    const auto lostBy = Clock::now() + std::chrono::seconds(20);
    while (Get(lostPort, "/api/status").body.find("\"state\":\"lost\"") == std::string::npos &&
           Clock::now() < lostBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(Get(lostPort, "/api/status").body.find("\"state\":\"lost\""), std::string::npos);
    lost->Signal(SIGTERM);
    // The same SIGTERM gives 0 after a source that ended and 1 after one that was lost.
    EXPECT_EQ(lost->Wait(), 1) << lost->Err();
    EXPECT_NE(lost->Err().find("CommPort Failure"), std::string::npos) << lost->Err();

    // The port is taken while another server holds it.
    std::unique_ptr<EvtoolProcess> holder;
    // This server must keep running until the rows below are done, since one of them needs its
    // port to be in use.
    const std::uint16_t taken = Start(holder, {});
    ASSERT_NE(taken, 0);
    std::ofstream(Path("empty-token")) << "\n";
    struct Row {
        std::string arguments;
        int status;
        std::string says;
    };
    // Status 2 stands for a command line that is refused as written, status 1 for a file, port or
    // token file that fails when used. RunEvtool waits for the exit, so a row must be a case in
    // which serve ends by itself.
    const Row rows[] = {
        {"serve", 2, "expected --port SOURCE"},
        {"serve --port sim --http 0.0.0.0:8080", 2, "only with --token-file"},
        {"serve --port sim --http 192.0.2.1:80", 2, "only with --token-file"},
        {"serve --port sim --http localhost", 2, "expected HOST:PORT"},
        {"serve --port sim --http 127.0.0.1:99999", 2, "from 0 to 65535"},
        {"serve --port sim --force", 2, "--force goes with --record"},
        {"serve --port log:" + Path("none.EV"), 1, "No such file or directory"},
        {"serve --port sim --http 127.0.0.1:" + std::to_string(taken), 1, "cannot serve"},
        {"serve --port sim --http 127.0.0.1:0 --token-file " + Path("no-token"), 1,
         "cannot read the token file"},
        {"serve --port sim --http 127.0.0.1:0 --token-file " + Path("empty-token"), 1,
         "holds no token"},
    };
    for (const Row& row : rows) {
        const EvtoolRun run = RunEvtool(row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments << ": " << run.err;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << row.arguments << ": " << run.err;
    }
    holder->Signal(SIGTERM);
    EXPECT_EQ(holder->Wait(), 0) << holder->Err();
}

} // namespace
