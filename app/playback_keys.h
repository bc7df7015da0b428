// The desktop's playback keys while a log is played behind a port
// (log:FILE.EV): Space pauses and resumes, Right steps one frame while
// paused, + and - double and halve the speed, and the main window's title
// says "playback" with the speed and the record number. Host-level keys like
// Ctrl+T: the program's menus and keys are as they were, and these keys reach
// the program as before while no log is played. Program's thread only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "platform/log_playback_source.h"
#include "sources/port_map.h"

// Puts a log playback of its own behind every port of `map` whose SOURCE is
// a log, so that the keys can reach it, and returns them. Opens nothing.
std::vector<std::shared_ptr<win::LogPlaybackSource>> MapLogPlayback(const win::PortMap& map);

class PlaybackKeys : public QObject {
  public:
    explicit PlaybackKeys(std::vector<std::shared_ptr<win::LogPlaybackSource>> sources);
    ~PlaybackKeys() override;
    PlaybackKeys(const PlaybackKeys&) = delete;
    PlaybackKeys& operator=(const PlaybackKeys&) = delete;

    // What the title gets after the program's own while a log is played:
    // " - playback x2, record 15 of 400" (", paused"); empty otherwise.
    QString TitleSuffix() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    win::LogPlaybackSource* Playing() const;
    void UpdateTitles();
    // After each frame sent and each control, on the program's thread.
    void Changed();

    std::vector<std::shared_ptr<win::LogPlaybackSource>> sources_;
};
