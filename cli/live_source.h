// The byte source behind COM1 for a command that runs over a live SOURCE, the
// text `EV --port COMn=SOURCE` takes: a device path, tcp:HOST:PORT, sim[:...],
// replay:FILE, replay-fast:FILE or log:FILE.EV[,speed=X].
#pragma once

#include <memory>
#include <string>

#include "headless_host/headless_host.h"
#include "platform/byte_source.h"

class QCoreApplication;

class LiveSources {
  public:
    // The sources' driver threads need an application object, never run: the
    // program's own loop runs the command. Makes one unless the process has it.
    LiveSources();
    ~LiveSources();
    LiveSources(const LiveSources&) = delete;
    LiveSources& operator=(const LiveSources&) = delete;

    // The source `text` names (the simulated controller for sim[:OPTIONS]), or
    // null with `error` saying what is wrong with the text. Opens nothing.
    std::shared_ptr<win::ByteSource> Make(const std::string& text, std::string& error);
    // Why the source named by `text` would not open, when the system can say
    // (a device path that is missing or not allowed); empty otherwise.
    static std::string WhyNotOpened(const std::string& text);
    // What a command says when `source`, named by `text`, would not open:
    // "cannot open 'TEXT': REASON", the source's own reason (the one the
    // monitor's box gives), else the system's followed by the monitor's box.
    static std::string CannotOpen(const std::string& text, const win::ByteSource& source,
                                  const win::HeadlessHost& host);

  private:
    std::shared_ptr<QCoreApplication> application_;
};
