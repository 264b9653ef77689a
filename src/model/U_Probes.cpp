#include "model/U_Probes.h"
#include "model/U_StatusLog.h"

TProbeEngine* ProbeEngine = nullptr;
TReverseLookup* ReverseLookup = nullptr;
TForwardLookup* ForwardLookup = nullptr;
TStatusLog* StatusLog = nullptr;
