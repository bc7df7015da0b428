#include "log/output_data_manager.h"

void OutPutDataManager(win::HWND, const TelemetryFrame&) {}
