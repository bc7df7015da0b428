// The evtool commands. Each takes the arguments after its name and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

using Args = std::vector<std::string>;

int RunDecode(const Args& args);
// `evtool decode --log FILE.EV`: the frames of a log instead of a stream.
int RunDecodeLog(const Args& args);
int RunRender(const Args& args);
int RunStats(const Args& args);
int RunRecord(const Args& args);
int RunExport(const Args& args);
int RunPlot(const Args& args);

// Shared by the commands.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);
bool WantsHelp(const Args& args);
int UsageError(const char* command, const std::string& message);
