// Resident memory of the status strips of the history image: makes a number of strips of the
// day's columns, paints every column of each, and prints how much the process grew per strip.
//   bench_StatusStrips [strips] [columns]
#include "history/U_StatusImage.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
double RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    const int strips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int columns = argc > 2 ? std::atoi(argv[2]) : 1440;
    std::vector<std::unique_ptr<TStatusImage>> made;
    made.reserve(size_t(strips));
    const double before = RssKb();
    for (int i = 0; i < strips; ++i) {
        made.push_back(std::make_unique<TStatusImage>(columns));
        made.back()->Fill(uint8_t(i % 4)); // every column written, so every page is resident
    }
    const double after = RssKb();
    std::printf("strips %d of %d columns, resident memory %.0f KB more: %.0f bytes per strip\n", strips,
                columns, after - before, (after - before) * 1024 / strips);
    return 0;
}
