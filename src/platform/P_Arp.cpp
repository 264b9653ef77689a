/*
 * Turns the kernel's ARP table into a fixed-width text listing: each row is split at blanks,
 * unusable rows are dropped and the others are rewritten with CR LF line ends. WriteListing
 * replaces a file's contents with the text Listing returns.
 */
#include "platform/P_Arp.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {
constexpr int ATF_COM = 0x02;  // entry complete
constexpr int ATF_PERM = 0x04; // permanent (static) entry
} // namespace

namespace ArpSource {
QString Listing(const QString& procFile) {
    QFile f(procFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QString out = QStringLiteral("Interface: --- 0x0\r\n  Internet Address      Physical Address      Type\r\n");
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i) { // line 0 holds the column titles
        const QStringList cols = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cols.size() < 4) continue;
        bool ok = false;
        const int flags = cols[2].toInt(&ok, 16);
        // Base 16 accepts the 0x prefix. Flags 0x2 pass and are listed as dynamic, 0x6 also has
        // the permanent bit and becomes static, and 0x0 is skipped.
        if (!ok || !(flags & ATF_COM)) continue;
        QString eth = cols[3];
        eth.replace(QLatin1Char(':'), QLatin1Char('-'));
        out += QStringLiteral("  ") + cols[0].leftJustified(22) + eth.leftJustified(22) +
               ((flags & ATF_PERM) ? QStringLiteral("static") : QStringLiteral("dynamic")) + QStringLiteral("\r\n");
    }
    return out;
}

bool WriteListing(const QString& file, const QString& procFile) {
    if (!QFile::exists(procFile)) return false;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray data = Listing(procFile).toLatin1();
    // A short write counts as failure too.
    return f.write(data) == data.size();
}
} // namespace ArpSource
