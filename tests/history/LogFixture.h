#pragma once
// Log texts for the history tests: records in the writer's own format, written to a file of the
// test's temporary folder, and a generator of long, untidy logs with many services.
#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_LogFile.h"

#include <cmath>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <random>
#include <vector>

inline TDateTime Day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return ToDateTime(QDateTime(QDate(y, m, d), QTime(h, mi, s)));
}

inline TLogService Svc(const QString& node, const QString& desc = QStringLiteral("Ping"),
                       const QString& ip = QStringLiteral("10.0.0.1"), const QString& net = QStringLiteral("Net"),
                       const QString& dns = QString(), int status = UNKNOWN) {
    return TLogService{desc, ip, dns, node, net, status};
}

inline QByteArray Rec(const TLogService& s, int oldStatus, int newStatus, TDateTime at, int type = 1) {
    return TLogFile::FormatRecord(s.Description, s.IpAddress, s.DnsName, s.NodeName, s.NetworkName, oldStatus,
                                  newStatus, type, at)
        .toUtf8();
}

// The header of a log written before logs named their date format.
inline QByteArray LogHeader() {
    return "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\n[Data]\r\n";
}

// The header the writer gives a new log under the current locale: it names the date format.
inline QByteArray NewLogHeader() {
    const TDateTextFormat f = RunDateTextFormat();
    return "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\nDateTimeFormat=" +
           (f.LocaleName + QLatin1Char('\t') + f.Date + QLatin1Char('\t') + f.Time).toUtf8() + "\r\n[Data]\r\n";
}

inline bool WriteLog(const QString& name, const QList<QByteArray>& lines, bool header = true) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (header) f.write(LogHeader());
    for (const QByteArray& l : lines) f.write(l + "\r\n");
    return true;
}

// A log of several days with status changes, midnight stamps, renamed nodes, broken chains,
// unreadable dates and record types, foreign lines, LF-only ends and names in the old code page.
struct TGeneratedLog {
    std::vector<TLogService> Services; // every identity that occurs, renamed ones included
    QByteArray Text;
    TDateTime First = 0, Last = 0;
    std::vector<TDateTime> RecordTimes;
};

inline TGeneratedLog GenerateLog(unsigned seed, int services, int records, TDateTime from) {
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    TGeneratedLog g;
    std::vector<TLogService> live;
    for (int i = 0; i < services; ++i) {
        TLogService s = Svc(QStringLiteral("Node %1").arg(i % (services / 2 + 1)),
                            i % 3 == 0 ? QStringLiteral("Ping") : QStringLiteral("HTTP (%1)").arg(80 + i),
                            QStringLiteral("10.0.%1.%2").arg(i / 7).arg(i % 7), QStringLiteral("Net %1").arg(i % 2),
                            i % 4 == 1 ? QStringLiteral("host%1.example").arg(i) : QString());
        if (i == 1) s.NodeName = QStringLiteral("Caf\u00e9"); // written in the old code page below
        if (i == 2) s.NodeName = QStringLiteral("\u00d1ode \u20ac");
        live.push_back(s);
        g.Services.push_back(s);
    }
    std::vector<int> status(size_t(services), UNKNOWN);
    g.Text = LogHeader();
    TDateTime t = from;
    TDateTime midnight = std::floor(from) + 1;
    const auto line = [&](QByteArray l, bool crlf = true) { g.Text += l + (crlf ? "\r\n" : "\n"); };
    for (int r = 0; r < records; ++r) {
        t += double(1 + pick(4000)) / 86400.0;
        if (pick(50) == 0) t = std::floor(t) + double(pick(3)) / 24.0; // a record on the hour
        while (t >= midnight) {
            for (int i = 0; i < services; ++i)
                if (pick(30) != 0) line(Rec(live[size_t(i)], status[size_t(i)], status[size_t(i)], midnight, 2));
            midnight += 1;
        }
        const int i = pick(services);
        TLogService& s = live[size_t(i)];
        const int roll = pick(100);
        if (roll < 3) { // renamed: the service starts a new history
            s.NodeName += QStringLiteral("'");
            g.Services.push_back(s);
            continue;
        }
        if (roll < 5) { // a date that does not convert
            line(QByteArray("1\t31 Foo 2026 25:61:00\t") + LogServiceKey(s) + "\tUP\tDOWN\t");
            continue;
        }
        if (roll < 6) {
            line("1\t" + DateTimeToStr(t).toUtf8() + "\t" + LogServiceKey(s) + "\tUP\tDOWN\t");
            continue;
        }
        if (roll < 7) { // a record type that is no number
            line("x\t" + DateTimeToStr(t).toUtf8() + "\t" + LogServiceKey(s) + "\tUP\tDOWN\t");
            continue;
        }
        if (roll < 8) { // foreign lines and cut lines
            line(pick(2) ? QByteArray("garbage without tabs") : "1\t" + DateTimeToStr(t).toUtf8() + "\tPing");
            continue;
        }
        if (roll < 9) { // an unknown status text
            line("1\t" + DateTimeToStr(t).toUtf8() + "\t" + LogServiceKey(s) + "\tUP\tFOO\t");
            status[size_t(i)] = UNKNOWN;
            continue;
        }
        int newStatus = pick(4);
        int oldStatus = status[size_t(i)];
        if (roll < 12) oldStatus = pick(4); // a broken chain
        QByteArray rec = Rec(s, oldStatus, newStatus, t);
        if (i == 1) rec.replace(QByteArray("Caf\xc3\xa9"), QByteArray("Caf\xe9"));
        line(rec, roll % 5 != 0);
        status[size_t(i)] = newStatus;
        g.RecordTimes.push_back(t);
    }
    for (size_t i = 0; i < g.Services.size(); ++i) g.Services[i].Status = int(i % 4);
    g.First = from;
    g.Last = t;
    return g;
}
