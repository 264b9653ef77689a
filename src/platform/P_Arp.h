#pragma once
// The host's ARP cache as the text listing the ARP reader parses: a header line, then one line
// per complete entry with the IPv4 address, a blank, the Ethernet address with "-" separators and
// the entry's kind ("dynamic" or "static").
#include <QString>

namespace ArpSource {
// The listing of the kernel's table (procFile is the table to read, for tests).
QString Listing(const QString& procFile = QStringLiteral("/proc/net/arp"));
// Writes Listing() to file; false when the table or the file cannot be opened.
bool WriteListing(const QString& file, const QString& procFile = QStringLiteral("/proc/net/arp"));
} // namespace ArpSource
