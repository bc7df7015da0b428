#pragma once

#include "uart_registers/uart.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>

// load: downloads the RAM loader "romload.bin" into the micro-controller in its serial bootstrap
// mode, then a user file into its EEPROM, checking every answered byte.
namespace load {

// Exit statuses.
inline constexpr int kDownloadComplete = 0;
inline constexpr int kDataMismatch = -1;
inline constexpr int kCantOpen = -2; // also a missing or too long user file name, a bad option
inline constexpr int kTooLong = -3;
inline constexpr int kNoAnswer = -4;
inline constexpr int kPortFailure = -5; // the UART could not be reached, is the console, was lost

// Everything load talks to besides its command line.
struct LoadEnv {
    uart::Uart* uart = nullptr;
    std::FILE* out = stdout;                 // the console: the transcript
    std::FILE* err = stderr;                 // errors that are not part of the transcript
    std::function<void()> waitForKey;        // returns once the operator has pressed a key
    std::chrono::milliseconds timeout{2000}; // longest wait for the UART in getccom and putccom
    std::filesystem::path dir; // where relative file names are looked up; empty for the current
};

// The two lines of the usage text.
void PrintUsage(std::FILE* out);

// The exit statuses, for --help.
extern const char kExitStatusHelp[];

// Runs load on `args` (args[0] is the program name) and returns its exit status. The UART is
// opened only once both files' names and the loader's size have been accepted. A command line
// that names no user file is an error; one with fewer than two arguments otherwise gives the usage.
int RunLoad(std::span<char* const> args, const LoadEnv& env);

} // namespace load
