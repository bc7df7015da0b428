/*
 * Defines the global record that the header declares extern, zeroed at start.
 */
#include "telemetry/decoded_telemetry.h"

DecodedTelemetry decodedTelemetry;
