#include "platform/P_Clock.h"

#include <chrono>
#include <cmath>

namespace {
std::function<QDateTime()> nowSource;
std::function<uint32_t()> tickSource;
const QDate epoch(1899, 12, 30);
constexpr double msPerDay = 86400000.0;

// Days from 30 Dec 1899 to 1 Jan 1970.
constexpr double unixEpochDays = 25569.0;

// The local time's offset from UTC, looked up again at every quarter of an hour of UTC. Every
// zone's offset is a multiple of 15 minutes and changes at a local quarter hour, so the cached
// value is exact; asking the zone on every call cost a file system look-up each time.
struct LocalOffset {
    qint64 ValidUntilMs = 0;
    qint64 OffsetMs = 0;
};
thread_local LocalOffset localOffset;
} // namespace

namespace Clock {
TDateTime Now() {
    if (nowSource) return ToDateTime(nowSource());
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms >= localOffset.ValidUntilMs) {
        localOffset.OffsetMs = qint64(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc()) * 1000;
        localOffset.ValidUntilMs = (ms / 900000 + 1) * 900000;
    }
    return unixEpochDays + double(ms + localOffset.OffsetMs) / msPerDay;
}

uint32_t TimeGetTime() {
    if (tickSource) return tickSource();
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetNowSource(std::function<QDateTime()> source) { nowSource = std::move(source); }
void SetTickSource(std::function<uint32_t()> source) { tickSource = std::move(source); }
bool RealTicks() { return !tickSource; }
} // namespace Clock

TDateTime ToDateTime(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    return double(epoch.daysTo(local.date())) + double(local.time().msecsSinceStartOfDay()) / msPerDay;
}

namespace {
void Split(TDateTime value, QDate& date, QTime& time) {
    double whole = std::floor(value);
    qint64 ms = qint64(std::llround((value - whole) * msPerDay));
    if (ms >= qint64(msPerDay)) {
        whole += 1;
        ms -= qint64(msPerDay);
    }
    date = epoch.addDays(qint64(whole));
    time = QTime::fromMSecsSinceStartOfDay(int(ms));
}
} // namespace

QDateTime ToQDateTime(TDateTime value) {
    QDate date;
    QTime time;
    Split(value, date, time);
    return QDateTime(date, time);
}

QDateTime ToWallClock(TDateTime value) {
    QDate date;
    QTime time;
    Split(value, date, time);
    return QDateTime(date, time, Qt::UTC);
}
