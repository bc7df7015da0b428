#include "telemetry/charge_mode.h"

#include "telemetry/code_text.h"

namespace {

// Every name is padded to 17 characters so that a new one covers the old.
constexpr CodeText kChargeModes[] = {
    {0, " Power-Up Delay  "},   {1, " Constant Current"},   {2, " Constant Voltage"},
    {3, " Constant Current"},   {4, " Constant Voltage"},   {8, " OXLA Fault Mode "},
    {32, " OXLA Complete   "},  {100, "Trelmoxa Charging"}, {128, " OXLA Charging   "},
    {254, " Charge Complete "}, {255, " Fault Was Found!"},
};

constexpr const char* kUnknownMode = " Mode Unknown    ";

} // namespace

const char* ChargeModeName(unsigned code) {
    return CodeTextOf(kChargeModes, code, kUnknownMode);
}
