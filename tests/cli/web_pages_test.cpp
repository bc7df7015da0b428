// What evtool serve keeps and sends, in-process: the trend samples of the
// last 30 minutes, the query parameters, and texts made safe for the page.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/http_server.h"
#include "cli/web_pages.h"
#include "tests/cli/http_get.h"

namespace {

ChargeSample At(double seconds, double volts) {
    ChargeSample s;
    s.seconds = seconds;
    s.values[0] = volts;
    return s;
}

TEST(WebSnapshot, KeepsOneSampleAStepForTheLastThirtyMinutes) {
    WebSnapshot snapshot;
    // Frames far quicker than the step: one sample stands for each step, the
    // newest of it.
    for (int i = 0; i <= 100; ++i) {
        // 101 publishes, 0.01 s apart, cover one second.
        snapshot.Publish({}, At(i * 0.01, i));
    }
    std::vector<ChargeSample> trends = snapshot.Trends();
    ASSERT_GE(trends.size(), 4u);
    ASSERT_LE(trends.size(), 6u);
    EXPECT_DOUBLE_EQ(trends.back().values[0], 100) << "the newest value is kept";
    // The last pair is left out, because the newest sample may lie closer than a step to the one
    // before. The 0.011 allows for one frame's spacing.
    for (std::size_t i = 1; i + 1 < trends.size(); ++i) {
        EXPECT_GE(trends[i].seconds - trends[i - 1].seconds, kTrendStep - 0.011) << i;
    }
    // A publish without a sample (the state only) keeps them.
    snapshot.Publish({}, std::nullopt);
    EXPECT_EQ(snapshot.Trends().size(), trends.size());
    // 101 publishes with a sample and one without: each of them raises the version.
    EXPECT_EQ(snapshot.State().version, 102u);

    // 30 minutes on, only what is younger stays.
    snapshot.Publish({}, At(1.0 + kTrendSeconds - 0.5, 7));
    trends = snapshot.Trends();
    ASSERT_FALSE(trends.empty());
    EXPECT_GE(trends.front().seconds, 0.5);
    EXPECT_DOUBLE_EQ(snapshot.Latest()->values[0], 7);
}

TEST(HttpRequest, ParamDecodesItsValueAndFindsWholeNamesOnly) {
    HttpRequest request;
    request.query = "page=b&token=a%2Bb%3Dc&note=two+words&xpage=9&empty=&flag";
    // "age" is the tail of "page" and must find nothing. A name without '=' gives the same empty
    // text as a missing one.
    const std::pair<const char*, const char*> rows[] = {
        {"page", "b"}, {"token", "a+b=c"}, {"note", "two words"}, {"empty", ""},
        {"flag", ""},  {"age", ""},        {"missing", ""},
    };
    for (const auto& [name, value] : rows) {
        EXPECT_EQ(request.Param(name), value) << name;
    }
}

TEST(WebPages, TextsOfTheProgramAreSafeInThePageAndItsScripts) {
    WebState state;
    WebScreen screen;
    screen.id = 105;
    screen.key = 'o';
    screen.name = "Overall Charging";
    screen.title = "T<i>&\"";
    win::DrawOp op;
    // Tries to close the script element early, and ends in a Latin-1 byte that is not UTF-8 by
    // itself.
    op.text = "</script><b>\xB0";
    screen.ops.push_back(op);
    state.screens.push_back(screen);
    state.frameJson = "null";
    const std::string html = PageHtml(state, screen, {}, "&token=t");
    EXPECT_NE(html.find("<title>T&lt;i&gt;&amp;&quot;</title>"), std::string::npos);
    EXPECT_EQ(html.find("</script><b>"), std::string::npos) << "a text ends no script";
    // To a script "<\/" is the same text as "</", but the HTML parser sees no end tag in it.
    EXPECT_NE(html.find("<\\/script><b>\\u00b0"), std::string::npos);
    EXPECT_NE(html.find("href=\"/?page=105&token=t\""), std::string::npos);
    // The screen's key 'o' underlines the letter in its name whatever its case.
    EXPECT_NE(html.find("<u>O</u>verall"), std::string::npos);
}

TEST(HttpServer, SendsAFileLongerThanAStreamMayLagWholeAndRefusesWhatIsNoFile) {
    const std::string path = testing::TempDir() + "http_server_big_" + std::to_string(::getpid());
    std::string bytes(HttpServer::kMaxPending + 300 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The pattern repeats every 251 bytes, which divides no power of two, so a block lost or
        // sent twice would shift it and show.
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    std::ofstream(path, std::ios::binary) << bytes;
    HttpServer server;
    std::string error;
    // Port 0 lets the system choose a free one, which server.Port() then tells.
    ASSERT_TRUE(server.Listen("127.0.0.1", 0, error)) << error;
    server.Start(
        [&](const HttpRequest& request) {
            HttpResponse r = MakeResponse(200, "", "application/octet-stream");
            r.file = request.path == "/big" ? path : path + ".none";
            return r;
        },
        [](const std::string&) { return std::string(); });
    const Reply whole = Get(server.Port(), "/big");
    EXPECT_EQ(whole.status, 200);
    EXPECT_NE(whole.head.find("Content-Length: " + std::to_string(bytes.size())),
              std::string::npos);
    // A plain bool check, so that a failure prints the two sizes and not the whole contents.
    EXPECT_TRUE(whole.body == bytes) << whole.body.size() << " of " << bytes.size() << " bytes";
    const Reply head = Get(server.Port(), "/big", "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // The handler answers 200 with a file that does not exist; the server must turn that into 503.
    EXPECT_EQ(Get(server.Port(), "/gone").status, 503);
    server.Stop();
    std::remove(path.c_str());
}

} // namespace
