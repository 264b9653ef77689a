#pragma once
// The discovery sweep of a segment (the TSegment methods StartDiscover, StopDiscover,
// SendIcmpRequest, ReceivedIcmpReply, CallBack and ClearDiscovered are defined in
// U_SegmentDiscover.cpp) and the points where the Properties window follows it.
#include <QString>
#include <functional>

class TSegment;
class TFormIcmp;

namespace DiscoverHooks {
// The Properties window's discover button caption ("Discover" / "Stop").
extern std::function<void(const QString& caption)> SetDiscoverCaption;
// A new entry for the selected segment's list of discovered nodes, with the new count.
extern std::function<void(const QString& entry, int count)> AppendDiscovered;
// The selected segment's entry at index got its host name.
extern std::function<void(int index, const QString& entry)> SetDiscoveredEntry;
} // namespace DiscoverHooks

// Hands the ICMP engine's discovery replies (identifier 2) to the segment whose registry
// position the reply's sequence names. StartDiscover does it too, so a sweep never runs
// without it.
void RegisterDiscovery(TFormIcmp* icmp);
