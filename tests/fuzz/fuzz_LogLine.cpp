// Drives the log line reader over arbitrary bytes and checks it against the plain forms it
// stands for: lines against a split at LF, fields against GetSubString of the decoded line, the
// service key against the decoded fields, the record type and the date-time scanner against
// their full parsers. Then the whole input as a log: the report's one pass must give every
// service the sums and remarks of the calculator run for that service alone.
#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_DateScan.h"
#include "history/U_LogLine.h"
#include "history/U_UpTimesPass.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;
TestEnv* Env = nullptr;
TDateTimeScanner* Scanner = nullptr;

void Check(bool ok) {
    if (!ok) std::abort();
}

// A line ends at LF; one CR right before the LF belongs to the line end. A last line without LF
// keeps all its bytes.
QList<QByteArray> PlainLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    const bool endsWithLf = text.endsWith('\n');
    if (endsWithLf || text.isEmpty()) lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i)
        if ((i + 1 < lines.size() || endsWithLf) && lines[i].endsWith('\r')) lines[i].chop(1);
    return lines;
}

void CheckLine(const QByteArray& line) {
    TLogFields fields;
    fields.Split(line.constData(), line.size());
    const QString decoded = DecodeLogText(line.constData(), line.size());
    for (int n = 0; n <= TLogFields::MaxFields; ++n)
        Check(DecodeLogText(fields.Field(n)) == GetSubString(decoded, n, QLatin1Char('\t')));
    QByteArray scratch;
    const TByteSpan key = LogLineKey(fields, scratch);
    QStringList parts;
    for (int n = 3; n <= 7; ++n) parts << GetSubString(decoded, n, QLatin1Char('\t'));
    Check(QByteArray(key.Data, key.Size) == parts.join(QLatin1Char('\t')).toUtf8());
    const TByteSpan type = fields.Field(1);
    int32_t a = 0, b = 0;
    const bool okA = ParseRecType(type, a), okB = ParseRecType(DecodeLogText(type), b);
    Check(okA == okB && (!okA || a == b));
    if (IsCleanUtf8(line.constData(), line.size())) Check(decoded.toUtf8() == line);
    const TByteSpan date = fields.Field(2);
    TDateTime fast = 0;
    if (Scanner->Scan(date.Data, date.Size, fast)) {
        TDateTime slow = 0;
        Check(TryStrToDateTime(DecodeLogText(date), slow) && slow == fast);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left to the end of the process, like the other targets: libFuzzer ends the run with
    // exit(), where a static application object would go after Qt's own globals.
    new QApplication(*argc, *argv);
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    Env = new TestEnv();
    Scanner = new TDateTimeScanner();
    LogFile = new TLogFile;
    LogFile->FileName = Env->HomeDir() + QStringLiteral("Models/fuzz.log");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> expected = PlainLines(text);

    // In memory.
    QList<QByteArray> got;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = 0;
        const qsizetype n = LineLength(text.constData() + at, text.size() - at, next);
        got << text.mid(at, n);
        at += next;
    }
    Check(got == expected);
    for (const QByteArray& l : got) CheckLine(l);

    // From the file through a small buffer, so lines cross its refills.
    {
        QFile f(LogFile->FileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(text);
    }
    TLogLineReader reader(16);
    Check(reader.Open(LogFile->FileName));
    QList<QByteArray> read;
    const char* p;
    qsizetype n;
    while (reader.Next(p, n)) read << QByteArray(p, n);
    reader.Close();
    Check(read == expected);

    // The input as a log, for services the seeds name.
    const std::vector<TLogService> services = {
        {QStringLiteral("Ping"), QStringLiteral("10.0.0.1"), QStringLiteral("r.example"), QStringLiteral("Router"),
         QStringLiteral("Office"), 2},
        {QStringLiteral("HTTP (80)"), QStringLiteral("no ip address"), QString(), QStringLiteral("Server"),
         QStringLiteral("Office"), 0}};
    const TDateTime start = ToDateTime(QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
    for (const TDateTime end : {start + 1, start + 1.5}) {
        TUpTimesPass pass;
        pass.FileName = LogFile->FileName;
        pass.Start = start;
        pass.End = end;
        pass.Span = end - start;
        pass.Services = services;
        pass.Threads = 3;
        pass.ChunkBytes = 7 + qsizetype(size % 50);
        Check(pass.Run());
        for (size_t i = 0; i < services.size(); ++i) {
            TCalcUpTimes calc;
            calc.LogFile = LogFile;
            calc.Service = services[i];
            calc.OneService = true;
            calc.Start = start;
            calc.End = end;
            calc.Span = end - start;
            calc.ReadEvents();
            const TUpTimesTotals& r = pass.Results[i];
            Check(r.UpTime == calc.UpTime && r.DownTime == calc.DownTime && r.LateTime == calc.LateTime &&
                  r.UnknownTime == calc.UnknownTime && r.InconsistencyRemark == calc.InconsistencyRemark &&
                  r.MissingStampsRemark == calc.MissingStampsRemark);
        }
    }
    return 0;
}

extern "C" void NyvoraFuzzTeardown() {
    delete LogFile;
    LogFile = nullptr;
    delete Scanner;
    Scanner = nullptr;
    delete Env;
    Env = nullptr;
}
