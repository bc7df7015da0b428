// Charge mode codes as the frame carries them (byte 88).
#pragma once

// The 17-character name of a charge mode code, blanks included; " Mode Unknown    "
// for a code without a name. Never null.
const char* ChargeModeName(unsigned code);
