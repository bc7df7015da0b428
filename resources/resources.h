// The resources of EV as C++ data: menu 300, accelerators 200, dialogs 100,
// 101 and 107, the string table, icon 400 and bitmaps 109 and 500.
#pragma once

#include "platform/resource.h"
#include "resources/command_ids.h"

// The program's version (14.0.4.3) and build date (01/11/96): shown in the
// About box and stored in every log header.
inline constexpr unsigned char kProgramVersion[4] = {14, 0, 4, 3};
inline constexpr int kBuildDate[3] = {1, 11, 96};

// The main window's caption, which every page and log title begins with.
inline constexpr char kEVCaption[] = "EV Charge Controller Monitor & Diags";

// The module that holds them; the program makes it its instance at start.
win::HINSTANCE EVResources();

// The text of item `id` of menu 300 ("&Battery Data"), or "" when there is none.
const char* MainMenuText(win::UINT id);

// Ids of the resources and strings.
constexpr int IDR_MAIN_MENU = 300;
constexpr int IDR_ACCELERATORS = 200;
constexpr int IDD_ABOUT = 100;
constexpr int IDD_SETTINGS = 101;
constexpr int IDD_REVIEW = 107;
constexpr int IDI_EV_ICON = 400;
constexpr int IDB_TITLE_PICTURE = 109;
constexpr int IDB_ABOUT_PICTURE = 500;
constexpr win::UINT IDS_STANDARD_MODE = 769;
constexpr win::UINT IDS_ENHANCED_MODE = 770;
constexpr win::UINT IDS_WLO_MODE = 771;
constexpr win::UINT IDS_UNDEFINED_MODE = 772;
constexpr win::UINT IDS_COMM_PREFIX = 784;
constexpr win::UINT IDS_LOG_FILTER = 835;

// Controls of dialog 100, the About box.
constexpr int IDC_ABOUT_ICON = 528;
constexpr int IDC_ABOUT_PRODUCT = 529;
constexpr int IDC_ABOUT_VERSION = 530;
constexpr int IDC_ABOUT_MODE = 532;
constexpr int IDC_ABOUT_MEMORY = 533;
constexpr int IDC_ABOUT_RESOURCES = 534;

// Controls of dialog 101, the Settings dialog.
constexpr int IDC_SETTINGS_PORT = 544;
constexpr int IDC_SETTINGS_RATE = 549;
constexpr int IDC_SETTINGS_DEFAULT = 1003;

// Controls without an id of their own.
constexpr int IDC_STATIC = -1;

// Controls of dialog 107.
constexpr int IDC_REVIEW_MODE1 = 6;
constexpr int IDC_REVIEW_MODE2 = 13;
constexpr int IDC_REVIEW_MODE3 = 14;
constexpr int IDC_REVIEW_MODE4 = 15;
constexpr int IDC_REVIEW_COMPLETION = 17;
constexpr int IDC_REVIEW_FAULT = 1004;
constexpr int IDC_REVIEW_FIRST = 5;
constexpr int IDC_REVIEW_LAST = 7;
constexpr int IDC_REVIEW_PREVIOUS = 3;
constexpr int IDC_REVIEW_NEXT = 1001;
constexpr int IDC_REVIEW_EXIT = 11;
constexpr int IDC_REVIEW_POSITION = 1011;
