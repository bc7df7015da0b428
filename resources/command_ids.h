// The command ids of menu 300 and the internal commands, in one place for the
// resources, the pages, the log, the serial link and the shell.
#pragma once

#include "platform/win_types.h"

// Pages ("&Display").
constexpr int IDM_J1850_PAGE = 104;
constexpr int IDM_OVERALL_PAGE = 105;
constexpr int IDM_BATTERY_PAGE = 116;
constexpr int IDM_MISC_PAGE = 122;
constexpr int IDM_FLAGS_PAGE = 123;
constexpr int IDM_RAW_DATA_PAGE = 125;
constexpr int IDM_LOG_STATS_PAGE = 127;
constexpr int IDM_PORT_STATUS_PAGE = 128;

// The log ("&File", Review Log, and the two internal appends).
constexpr win::UINT IDM_SAVE_LOG = 110;    // append recordBuffer to the log
constexpr win::UINT IDM_SAVE_LOG_AS = 113; // the same, to a newly named file
constexpr win::UINT IDM_REVIEW_LOG = 114;
constexpr win::UINT IDM_NEW_LOG = 119;
constexpr win::UINT IDM_OPEN_LOG = 120;
constexpr win::UINT IDM_CLOSE_LOG = 121;

// The shell's own.
constexpr win::UINT IDM_EXIT = 111;
constexpr win::UINT IDM_COUNTERS = 126;
constexpr win::UINT IDM_CONNECT = 256;
constexpr win::UINT IDM_DISCONNECT = 257;
constexpr win::UINT IDM_SETTINGS = 259;
constexpr win::UINT IDM_ABOUT = 261;
