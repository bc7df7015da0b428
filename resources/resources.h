// The resources of EV as C++ data: menu 300, dialog 107 and the string table.
#pragma once

#include "platform/resource.h"

// The module that holds them; the program makes it its instance at start.
win::HINSTANCE EVResources();

// Ids of the resources and strings.
constexpr int IDR_MAIN_MENU = 300;
constexpr int IDD_REVIEW = 107;
constexpr win::UINT IDS_LOG_FILTER = 835;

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
