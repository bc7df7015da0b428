// The evtool commands. Each takes the arguments after its name and returns
// the process exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "telemetry/decoded_fields.h"

using Args = std::vector<std::string>;

int RunDecode(const Args& args);
// `evtool decode --log FILE.EV`: the frames of a log instead of a stream.
int RunDecodeLog(const Args& args);
int RunRender(const Args& args);
int RunStats(const Args& args);
int RunRecord(const Args& args);
int RunExport(const Args& args);
int RunSimulate(const Args& args);
int RunPlot(const Args& args);
int RunWatch(const Args& args);
int RunServe(const Args& args);

// Exit statuses shared by the commands.
inline constexpr int kStatusFailed = 1;
inline constexpr int kStatusUsage = 2;
inline constexpr int kStatusStrict = 3; // a warning under --strict

// Shared by the commands.
// Opens FILE to be streamed ("-" is standard input). -1, with `error` naming
// the path and the system's reason, when it cannot be read.
int OpenInput(const std::string& path, std::string& error);
// Creates or truncates FILE for writing, never through a final symbolic link.
// -1, with `error` naming the path and the reason, when it cannot.
int CreateOutput(const std::string& path, std::string& error);
bool WantsHelp(const Args& args);
int UsageError(const char* command, const std::string& message);
// The letter after '&' in a page's menu text, in lower case (0 for none),
// and the text without '&'.
char PageMnemonic(int id);
std::string PageName(int id);
// Writes `text` to standard output. On failure says "cannot write the output:
// REASON" and returns false.
bool PrintOut(const char* command, std::string_view text);
// Says "cannot write the output: REASON" for a failed write; returns 1.
int OutputFailed(const char* command, const std::string& reason);
