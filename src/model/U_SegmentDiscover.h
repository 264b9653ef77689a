#pragma once
// The discovery sweep of a segment: the TSegment methods StartDiscover, StopDiscover,
// SendIcmpRequest, ReceivedIcmpReply, CallBack and ClearDiscovered are defined in
// U_SegmentDiscover.cpp. The sweep sends through the registered probe engine and looks names up
// through the registered reverse look-up; the Properties window follows it through the model's
// events (DiscoverCaption, DiscoveredAppended, DiscoveredChanged).
#include "model/U_Segment.h"
