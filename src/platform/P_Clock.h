#pragma once
// The program's clock: local date-times as day counts, and a 32-bit millisecond tick counter
// that wraps like the system counter it stands for. Tests replace both sources to step time.
#include <QDateTime>
#include <cstdint>
#include <functional>

// A date-time as a count of days since 30 Dec 1899 00:00 local time; the fraction is the time
// of day. Date-time arithmetic in the program (origins, interval fractions, report periods) is
// done on this type.
using TDateTime = double;

namespace Clock {
TDateTime Now();
uint32_t TimeGetTime();

// Replaces the sources of Now() and TimeGetTime(); an empty function restores the real one.
void SetNowSource(std::function<QDateTime()> source);
void SetTickSource(std::function<uint32_t()> source);
// Whether TimeGetTime counts the steady clock's milliseconds (no replaced source), so a tick
// can be turned into a moment for another thread.
bool RealTicks();
} // namespace Clock

TDateTime ToDateTime(const QDateTime& dt);
QDateTime ToQDateTime(TDateTime value);
// The same date and time of day as a UTC time, for formatting: the local zone plays no part in
// the text, and asking it costs a look-up.
QDateTime ToWallClock(TDateTime value);
