/*
 * Builds telemetry frames and whole log files as bytes in memory, moves them to and from disk, and
 * drives a headless main window for the log tests. ModeFrame writes a serial number into a frame
 * and SerialOf reads it back, so a test can follow one frame through a log. The fixture's log
 * commands queue their scripted answers on the host before sending the menu command, and they need
 * the session that SetUp builds.
 */
#include "tests/log/log_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/message_box.h"

TelemetryFrame FrameWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    TelemetryFrame f{};
    f[0] = kHeader0;
    f[1] = kHeader1;
    f[2] = kHeader2;
    const char name[] = "EVMON7";
    // Six characters are copied without the terminator; the zeroed frame supplies the NUL after
    // the name.
    std::copy(name, name + 6, f.begin() + kProgramNameOffset);
    const char date[] = "010296";
    std::copy(date, date + 6, f.begin() + kRevisionDateOffset);
    // Applied last, so a caller's bytes win over the header, name and date above. Offsets are not
    // checked here and must lie inside the frame.
    for (auto [offset, value] : bytes) {
        f[offset] = value;
    }
    return f;
}

TelemetryFrame ModeFrame(std::uint32_t serial, std::uint8_t mode) {
    // The serial goes in high byte first: 0x01020304 becomes 01 02 03 04 at offsets 133 to 136.
    return FrameWith({{kChargeModeOffset, mode},
                      {kSerialOffset, static_cast<std::uint8_t>(serial >> 24)},
                      {kSerialOffset + 1, static_cast<std::uint8_t>(serial >> 16)},
                      {kSerialOffset + 2, static_cast<std::uint8_t>(serial >> 8)},
                      {kSerialOffset + 3, static_cast<std::uint8_t>(serial)}});
}

std::uint32_t SerialOf(const std::uint8_t* record) {
    const std::uint8_t* s = record + kSerialOffset;
    // The shifted bytes are widened first; as a plain int, a first byte of 0x80 or more moved up
    // by 24 would run into the sign bit.
    return (std::uint32_t{s[0]} << 24) | (std::uint32_t{s[1]} << 16) | (std::uint32_t{s[2]} << 8) |
           s[3];
}

Bytes ReadFileBytes(const std::string& path) {
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes LogBytes(const std::vector<TelemetryFrame>& frames,
               std::initializer_list<std::pair<unsigned, std::pair<std::uint32_t, std::uint32_t>>>
                   modeIndices) {
    Bytes log(kLogRecordSize, 0);
    const std::uint8_t version[] = {14, 0, 4, 3};
    std::copy(version, version + 4, log.begin());
    auto put = [&](std::size_t offset, std::uint32_t v) {
        log[offset] = static_cast<std::uint8_t>(v >> 24);
        log[offset + 1] = static_cast<std::uint8_t>(v >> 16);
        log[offset + 2] = static_cast<std::uint8_t>(v >> 8);
        log[offset + 3] = static_cast<std::uint8_t>(v);
    };
    // The field holds the frame count less one: 3 frames store 2, while 0 and 1 both store 0. The
    // empty case is split off because size() - 1 would wrap around.
    put(kHeaderCountOffset, frames.empty() ? 0 : static_cast<std::uint32_t>(frames.size() - 1));
    for (auto [code, range] : modeIndices) {
        // The result is used directly as an index, so code must be one of the tracked modes.
        const int k = TrackedModeIndex(code);
        put(kTrackedModes[k].firstOffset, range.first);
        put(kTrackedModes[k].lastOffset, range.second);
    }
    if (!frames.empty()) {
        // The header repeats bytes 3 to 10 of the last frame at 170 to 177, and bytes 11 to 16 at
        // 179 to 184; the two copies skip byte 178.
        std::copy(frames.back().begin() + 3, frames.back().begin() + 11, log.begin() + 170);
        std::copy(frames.back().begin() + 11, frames.back().begin() + 17, log.begin() + 179);
    }
    for (const auto& f : frames) {
        log.insert(log.end(), f.begin(), f.end());
    }
    return log;
}

TempDir::TempDir() {
    char pattern[] = "/tmp/evlog-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void LogTest::SetUp() {
    session_.reset(); // a session ends before the next one starts
    // Assignment alone would build the new session while the old one was still alive, hence the
    // separate reset.
    session_ = std::make_unique<ReceiveSession>(Bytes{});
}

void LogTest::TearDown() {
    // Ends the session while the scratch folder still exists; dir_ is destroyed later, with the
    // fixture.
    session_.reset();
}

win::LRESULT LogTest::Command(win::UINT id) {
    return win::SendMessage(Main(), win::WM_COMMAND, id, 0);
}

void LogTest::NewLog(const std::string& path, std::initializer_list<int> answers) {
    Host().fileAnswers.push_back({path});
    // Answers are appended, so leftovers from an earlier command stay ahead of these.
    Host().messageBoxAnswers.insert(Host().messageBoxAnswers.end(), answers);
    Command(IDM_NEW_LOG);
}

void LogTest::OpenLog(const std::string& path, std::initializer_list<int> answers) {
    Host().fileAnswers.push_back({path});
    Host().messageBoxAnswers.insert(Host().messageBoxAnswers.end(), answers);
    Command(IDM_OPEN_LOG);
}

void LogTest::Offer(const std::vector<TelemetryFrame>& frames) {
    for (const auto& f : frames) {
        OutPutDataManager(Main(), f);
    }
}

std::vector<std::string> LogTest::Messages() const {
    std::vector<std::string> out;
    for (const auto& box : session_->Host().MessageBoxes()) {
        out.push_back(box.caption + " | " + box.text);
    }
    return out;
}

int LogTest::FileChoosersShown() const {
    int n = 0;
    for (const auto& s : session_->Host().shown) {
        // The comparison adds 1 or 0, so open and save choosers are counted together.
        n += s.kind == win::ShownModal::Kind::OpenFile || s.kind == win::ShownModal::Kind::SaveFile;
    }
    return n;
}

int LogTest::MenuState(win::UINT id) const {
    return win::GetMenuState(win::GetMenu(Main()), id, win::MF_BYCOMMAND);
}
