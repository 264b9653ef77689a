#include "platform/P_Clock.h"

#include <chrono>
#include <cmath>

namespace {
std::function<QDateTime()> nowSource;
std::function<uint32_t()> tickSource;
const QDate epoch(1899, 12, 30);
constexpr double msPerDay = 86400000.0;
} // namespace

namespace Clock {
TDateTime Now() { return ToDateTime(nowSource ? nowSource() : QDateTime::currentDateTime()); }

uint32_t TimeGetTime() {
    if (tickSource) return tickSource();
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetNowSource(std::function<QDateTime()> source) { nowSource = std::move(source); }
void SetTickSource(std::function<uint32_t()> source) { tickSource = std::move(source); }
} // namespace Clock

TDateTime ToDateTime(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    return double(epoch.daysTo(local.date())) + double(local.time().msecsSinceStartOfDay()) / msPerDay;
}

QDateTime ToQDateTime(TDateTime value) {
    double whole = std::floor(value);
    qint64 ms = qint64(std::llround((value - whole) * msPerDay));
    if (ms >= qint64(msPerDay)) {
        whole += 1;
        ms -= qint64(msPerDay);
    }
    return QDateTime(epoch.addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}
