// The frame layout's inverse: engineering values become the frame bytes that
// DecodeFrame turns back into them, each quantity to its nearest count.
#pragma once

#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

namespace sim {

// Writes the header and every quantity of `values` at its place. Derived
// values are not read but follow from what is written: the amp-hours (from
// the amp-minutes), maxAmpHoursAllowed, chargePortsInUse (bits 0 and 1 of
// specialFlag3, which also divide the currents written), and of the J1850
// message fields only those of the message that j1850SourceAddress and
// j1850MessageId name are sent. A quantity beyond its bytes' range is clamped;
// a scale factor that is not positive is sent as 0, which decodes to its
// default. Bytes the monitor does not decode are 0.
TelemetryFrame EncodeFrame(const DecodedTelemetry& values);

} // namespace sim
