// Fixtures for the log tests: frames that carry a serial number and a charge
// mode, a scratch folder, and a headless main window with its script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/receive_session.h"
#include "headless_host/headless_host.h"
#include "log/log_commands.h"
#include "log/log_header.h"
#include "log/log_state.h"
#include "log/output_data_manager.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "telemetry/telemetry_frame.h"

using Bytes = std::vector<std::uint8_t>;

// Bytes 133-136 are not decoded: a frame's serial number lives there.
inline constexpr std::size_t kSerialOffset = 133;

// A valid frame: header, program name "EVMON7" (NUL-terminated), revision
// date "010296", then the bytes given.
TelemetryFrame FrameWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes);
// Frame `serial` of charge mode `mode`.
TelemetryFrame ModeFrame(std::uint32_t serial, std::uint8_t mode);
std::uint32_t SerialOf(const std::uint8_t* record);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
// A log as the recorder leaves it after `frames`: header (count frames - 1,
// the given mode indices), then the frames.
Bytes LogBytes(const std::vector<TelemetryFrame>& frames,
               std::initializer_list<std::pair<unsigned, std::pair<std::uint32_t, std::uint32_t>>>
                   modeIndices = {});

// A scratch folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// A main window without a connection, its scripted host and a scratch folder.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    win::HWND Main() const { return session_->Window(); }
    win::HeadlessHost& Host() { return session_->Host(); }
    win::LRESULT Command(win::UINT id);
    // New EV Log / Open Existing Log with `path` chosen; `answers` for the
    // message boxes that follow.
    void NewLog(const std::string& path, std::initializer_list<int> answers = {});
    void OpenLog(const std::string& path, std::initializer_list<int> answers = {});
    // Offers the frames to the recording step, as the receive path does.
    void Offer(const std::vector<TelemetryFrame>& frames);
    // "caption | text" of every message box shown so far.
    std::vector<std::string> Messages() const;
    // Whether a file chooser was shown.
    int FileChoosersShown() const;
    int MenuState(win::UINT id) const;
    bool Grayed(win::UINT id) const { return (MenuState(id) & win::MF_GRAYED) != 0; }

    TempDir dir_;
    std::unique_ptr<ReceiveSession> session_;
};

inline constexpr char kApp[] = "EV Charge Controller Monitor & Diags";
