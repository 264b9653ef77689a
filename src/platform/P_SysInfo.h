#pragma once
// What the information windows tell about the system the program runs on: the time since the
// system started, the process's limits and identity, and the kernel's ICMP datagram setting.
#include <QString>
#include <cstdint>

namespace SysInfo {
// Milliseconds since the system started, suspended time included; 64 bits, so it never wraps.
int64_t UptimeMs();
// The most files (sockets among them) the process may have open at once.
int MaxOpenFiles();
// The real group id of the process: the group the ICMP datagram socket checks.
uint32_t GroupId();
// The groups that may open ICMP datagram sockets (net.ipv4.ping_group_range) as "low high";
// empty when the setting cannot be read. low above high means no group.
QString PingGroupRange();
} // namespace SysInfo
