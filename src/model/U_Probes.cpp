/*
 * Defines the model's global pointers, null at start, and the target revision.
 */
#include "model/U_Probes.h"
#include "model/U_StatusLog.h"

TProbeEngine* ProbeEngine = nullptr;
uint64_t ProbeTargetRevision = 0;
TReverseLookup* ReverseLookup = nullptr;
TForwardLookup* ForwardLookup = nullptr;
TStatusLog* StatusLog = nullptr;
