#include "history/U_LogFile.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Error.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "history/U_DateScan.h"
#include "history/U_LogLine.h"
#include "history/U_LogModel.h"
#include "platform/P_FileSync.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <cmath>
#include <vector>


namespace {
void LetMessagesRun() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}


// Holds the in-use flag for one pass; an exception inside the pass still clears it.
struct TInUse {
    bool& Flag;
    explicit TInUse(bool& flag) : Flag(flag) { Flag = true; }
    ~TInUse() { Flag = false; }
};

// The date and time of a record as DateTimeToStr gives them. Records come in bursts within one
// second (a pass of many services), and the locale's formatting is most of a record's cost, so
// the text of the latest second is kept while the format stays the same and shows no fraction.
QString RecordTimeText(TDateTime at) {
    struct TLatest {
        QString Format;
        QLocale Locale;
        bool Whole = false; // the format shows whole seconds at most
        qint64 Second = 0;
        QString Text;
    };
    static TLatest latest;
    const QDateTime wall = ToWallClock(at);
    const int msOfDay = wall.time().msecsSinceStartOfDay();
    if (msOfDay == 0) return DateTimeToStr(at); // exactly midnight shows the date alone
    const QString format = DateTimeFormat();
    const QLocale locale = DateTimeLocale();
    if (format != latest.Format || locale != latest.Locale) {
        latest = TLatest{format, locale, !format.contains(QLatin1Char('z')), 0, QString()};
    }
    if (!latest.Whole) return DateTimeToStr(at);
    const qint64 second = wall.date().toJulianDay() * 86400 + msOfDay / 1000;
    if (latest.Text.isEmpty() || second != latest.Second) {
        latest.Second = second;
        latest.Text = DateTimeToStr(at);
    }
    return latest.Text;
}

// Appends one line and CR LF; false when the bytes could not all be written.
bool WriteLine(QFile& file, const QByteArray& line) {
    return file.write(line) == line.size() && file.write("\r\n", 2) == 2;
}
} // namespace

TLogFile::TLogFile(QObject* timerOwner) {
    Guard("TLogFile", "Create", [&] {
        const QString models = App ? App->ModelsDir : QString();
        FileName = models + QStringLiteral("Nyvora.log");
        FileType = QStringLiteral("Log");
        InitialDir = models;
        OpenDialog.InitialDir = models;
        OpenDialog.Filter = QStringLiteral("Nyvora log files (*.log)|*.log|All files (*.*)|*.*");
        SaveDialog.DefaultExt = QStringLiteral("log");
        NextMidnightTime = NextMidnight();
        MidnightTimer = new QTimer(timerOwner ? timerOwner : this);
        MidnightTimer->setInterval(10000);
        connect(MidnightTimer, &QTimer::timeout, this, &TLogFile::AtMidnight);
        MidnightTimer->start();
        StatusLog = this;
    });
}

TLogFile::~TLogFile() {
    Guard("TLogFile", "Destroy", [&] {
        // The timer may belong to the main window; it must not call a log that is gone.
        if (MidnightTimer && MidnightTimer->parent() != this) MidnightTimer->disconnect(this);
        Buffer.clear();
        if (StatusLog == this) StatusLog = nullptr;
    });
}

TDateTime TLogFile::NextMidnight() {
    TDateTime result = 0;
    Guard("TLogFile", "NextMidnight", [&] { result = std::floor(Clock::Now()) + 1; });
    return result;
}

QString TLogFile::FormatRecord(const QString& description, const QString& ipAddress, const QString& dnsName,
                               const QString& nodeName, const QString& networkName, int oldStatus, int newStatus,
                               int recType, TDateTime at) {
    const QChar tab(u'\t');
    return QString::number(recType) + tab + RecordTimeText(at) + tab + description + tab + ipAddress + tab + dnsName +
           tab + nodeName + tab + networkName + tab + StatusName(oldStatus) + tab + StatusName(newStatus) + tab;
}

void TLogFile::WriteToLog(const QString& description, const QString& ipAddress, const QString& dnsName,
                          const QString& nodeName, const QString& networkName, int oldStatus, int newStatus,
                          int recType, TDateTime at) {
    Guard("TLogFile", "WriteToLog", [&] {
        // The timer finds midnight up to 10 s late: a record stamped after it waits for that
        // midnight's stamps, so the file stays in time order. No messages run meanwhile, so no
        // other record comes between the stamps.
        if (recType != 2 && at > NextMidnightTime && StampedMidnight != NextMidnightTime) WriteStamps(false);
        Buffer.append(
            FormatRecord(description, ipAddress, dnsName, nodeName, networkName, oldStatus, newStatus, recType, at));
    });
}

void TLogFile::WriteToLog(const TLogService& s, int oldStatus, int newStatus, int recType, TDateTime at) {
    WriteToLog(s.Description, s.IpAddress, s.DnsName, s.NodeName, s.NetworkName, oldStatus, newStatus, recType, at);
}

void TLogFile::WriteCloseToLog() {
    Guard("TLogFile", "WriteCloseToLog", [&] {
        const TDateTime now = Clock::Now();
        for (const TLogService& s : MonitoredServices()) WriteToLog(s, s.Status, UNKNOWN, 1, now);
        Sync();
    });
}

void TLogFile::WriteTimeStamp() {
    Guard("TLogFile", "WriteTimeStamp", [&] { WriteStamps(true); });
}

void TLogFile::WriteStamps(bool letMessagesRun) {
    StampedMidnight = NextMidnightTime;
    Alarms->Info(QStringLiteral("time stamps written to log file"));
    for (const TLogService& s : MonitoredServices()) {
        if (letMessagesRun) LetMessagesRun();
        WriteToLog(s, s.Status, s.Status, 2, NextMidnightTime);
    }
}

QStringList TLogFile::HeaderLines(const TDateTextFormat& format) const {
    const QString name = App ? App->AppName : QStringLiteral("Nyvora");
    const QString version = App ? App->AppVersion : QStringLiteral("1.5");
    const TDateTextFormat f = format.IsEmpty() ? RunDateTextFormat() : format;
    // The records' date format, so that the log reads back the same under every locale.
    const QString dates = QStringLiteral("DateTimeFormat=") + f.LocaleName + QLatin1Char('\t') + f.Date +
                          QLatin1Char('\t') + f.Time;
    return {QStringLiteral("[Properties]"), QStringLiteral("Application=") + name,
            QStringLiteral("Version=") + version, QStringLiteral("FileType=") + FileType, dates,
            QStringLiteral("[Data]")};
}

TDateTextFormat TLogFile::DeclaredDateFormat(const QString& fileName) {
    TDateTextFormat result;
    TLogLineReader in(1 << 14);
    if (!in.Open(fileName)) return result;
    const char* data;
    qsizetype size;
    for (int n = 0; n < 32 && in.Next(data, size); ++n) {
        const QByteArray line(data, size);
        if (line == "[Data]") break;
        if (!line.startsWith("DateTimeFormat=")) continue;
        const QStringList parts = QString::fromUtf8(line.mid(15)).split(QLatin1Char('\t'));
        if (parts.size() == 3 && !parts[0].isEmpty() && !parts[1].isEmpty() && !parts[2].isEmpty())
            result = TDateTextFormat{parts[0], parts[1], parts[2]};
        break;
    }
    return result;
}

TDateTextFormat TLogFile::FileDateFormat(const QString& fileName) {
    const TDateTextFormat declared = DeclaredDateFormat(fileName);
    if (!declared.IsEmpty()) return declared;
    TLogLineReader in(1 << 16);
    if (in.Open(fileName)) {
        TLogDateReader dates;
        TLogFields fields;
        const char* data;
        qsizetype size;
        for (int n = 0; n < 1000 && in.Next(data, size); ++n) {
            fields.Split(data, size);
            const TByteSpan type = fields.Field(1), date = fields.Field(2);
            TDateTime at = 0;
            if ((type.Equals("1") || type.Equals("2")) && dates.Read(date.Data, date.Size, at))
                return dates.LastFormat();
        }
    }
    return RunDateTextFormat();
}

QString TLogFile::RecordInFormat(const QString& record, const TDateTextFormat& format) {
    const qsizetype a = record.indexOf(QLatin1Char('\t'));
    const qsizetype b = a < 0 ? -1 : record.indexOf(QLatin1Char('\t'), a + 1);
    TDateTime at = 0;
    if (b < 0 || !TryStrToDateTime(record.mid(a + 1, b - a - 1), at)) return record;
    return record.left(a + 1) + DateTimeToStr(at, format) + record.mid(b);
}

bool TLogFile::CreateWithHeader(const TDateTextFormat& format) {
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    for (const QString& line : HeaderLines(format))
        if (!WriteLine(f, line.toUtf8())) return false;
    return FileSync::FlushToDisk(f);
}

void TLogFile::LogCreate() {
    Guard("TLogFile", "LogCreate", [&] {
        if (!CreateWithHeader())
            Raise(QStringLiteral("Cannot create the log file \"") + FileName + QStringLiteral("\""));
    });
}

void TLogFile::Sync() {
    Guard("TLogFile", "Sync", [&] {
        if (Buffer.isEmpty() || InUse) return;
        const auto cannot = [&] {
            InUse = false;
            Error->Show(2, FileName, QString());
        };
        if (!Exists(FileName)) {
            Alarms->Info(QStringLiteral("Sync, logfile not exists"));
            if (!CreateWithHeader()) return cannot();
        }
        TInUse inUse(InUse);
        FileSync::TAppendFile f;
        if (!f.Open(FileName)) return cannot();
        // A run killed in the middle of a record left it without its line end; the next record
        // must start a line of its own.
        const qint64 cut = f.CutUnfinishedLine();
        if (cut < 0) return cannot();
        if (cut > 0) {
            Alarms->Info(QStringLiteral("Sync, an unfinished last line of %1 bytes was cut from the log file").arg(cut));
            if (f.Size() == 0) {
                QByteArray header;
                for (const QString& line : HeaderLines()) header += line.toUtf8() + "\r\n";
                qint64 reached = 0;
                if (!f.Write(header.constData(), header.size(), reached)) {
                    f.Truncate(0);
                    return cannot();
                }
            }
        }
        // Appended records keep the dates of the file's own format, whatever the run's locale.
        const TDateTextFormat fileFormat = FileDateFormat(FileName);
        const bool convert = fileFormat != RunDateTextFormat();
        // Lines added while this loop lets messages run wait for the next call. The records go
        // out in blocks; after a failed or short write the file is cut back to the end of the
        // last whole record, and only the records wholly in the file leave the buffer.
        const qsizetype count = Buffer.size();
        qsizetype written = 0;
        bool ok = true;
        QByteArray block;
        std::vector<qint64> ends;
        while (ok && written < count) {
            LetMessagesRun();
            block.clear();
            ends.clear();
            for (qsizetype i = written; i < count && block.size() < (1 << 16); ++i) {
                block += (convert ? RecordInFormat(Buffer.at(i), fileFormat) : Buffer.at(i)).toUtf8();
                block += "\r\n";
                ends.push_back(block.size());
            }
            const qint64 start = f.Size();
            qint64 reached = 0;
            ok = f.Write(block.constData(), block.size(), reached);
            size_t whole = 0;
            while (whole < ends.size() && ends[whole] <= reached) ++whole;
            if (!ok) {
                const qint64 keep = whole ? ends[whole - 1] : 0;
                // If even the cut fails, the next Sync cuts the unfinished line.
                if (keep < reached) f.Truncate(start + keep);
            }
            written += qsizetype(whole);
        }
        // The records are in the file even when the sync to the disk fails; writing them again
        // would only duplicate them.
        if (!f.Sync()) ok = false;
        f.Close();
        Buffer.erase(Buffer.begin(), Buffer.begin() + written);
        RecordsWritten += uint64_t(written);
        if (!ok) cannot();
    });
}

void TLogFile::AtMidnight() {
    Guard("TLogFile", "AtMidnight", [&] {
        if (Clock::Now() > NextMidnightTime) {
            if (StampedMidnight != NextMidnightTime) WriteTimeStamp();
            CleanUp();
        }
        NextMidnightTime = NextMidnight();
    });
}

QString TLogFile::GetNewName() {
    QString result;
    Guard("TLogFile", "GetNewName", [&] {
        const QString stamp = ToQDateTime(Clock::Now()).date().toString(QStringLiteral("_MM_dd_yyyy"));
        const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
        if (dot > slash)
            result = FileName.left(dot) + stamp + FileName.mid(dot);
        else
            result = FileName + stamp;
    });
    return result;
}

void TLogFile::CleanUp() {
    Guard("TLogFile", "CleanUp", [&] {
        if (!CleanUpEnabled) return;
        // A reader has the file open: its pass must see the file it started on.
        if (InUse) return;
        Alarms->Info(QStringLiteral("logfile cleaned up"));
        const QString archive = GetNewName();
        if (!QFile::rename(FileName, archive)) {
            Bugs->AddBug(QStringLiteral("TLogFile"), QStringLiteral("CleanUp"),
                         QStringLiteral("Unable to rename the logfile from ") + FileName + QStringLiteral(" to ") +
                             archive);
            return;
        }
        TInUse inUse(InUse);
        TLogLineReader in;
        QFile out(FileName);
        // The new log keeps the archive's date format; records of other formats are written in it.
        const TDateTextFormat format = FileDateFormat(archive);
        const bool opened =
            CreateWithHeader(format) && out.open(QIODevice::WriteOnly | QIODevice::Append) && in.Open(archive);
        if (opened) {
            TLogDateReader dates(DeclaredDateFormat(archive));
            const TDateTime now = Clock::Now();
            TLogFields fields;
            const char* data;
            qsizetype size;
            while (in.Next(data, size)) {
                LetMessagesRun();
                fields.Split(data, size);
                const TByteSpan type = fields.Field(1);
                if (!type.Equals("1") && !type.Equals("2")) continue;
                const QString text = DecodeLogText(fields.Field(2));
                TDateTime at = 0;
                if (!dates.Read(text, at)) {
                    Bugs->AddBug(QStringLiteral("TLogFile"), QStringLiteral("CleanUp"),
                                 QLatin1Char('\'') + text + QStringLiteral("' is not a valid date and time"));
                    continue;
                }
                if (now - at >= double(CleanUpPeriod)) continue;
                QByteArray line(data, size);
                if (dates.LastFormat() != format) {
                    const TByteSpan date = fields.Field(2);
                    const qsizetype from = date.Data - data;
                    line.replace(from, date.Size, DateTimeToStr(at, format).toUtf8());
                }
                if (!WriteLine(out, line)) break;
            }
            FileSync::FlushToDisk(out);
        }
        in.Close();
        out.close();
        if (!opened) Raise(QStringLiteral("Cannot copy the archive ") + archive + QStringLiteral(" to ") + FileName);
    });
}

QString TLogFile::GetRecType(const QString& line) {
    QString result;
    Guard("TLogFile", "GetRecType", [&] { result = GetSubString(line, 1, QLatin1Char('\t')); });
    return result;
}

QString TLogFile::GetEventDateTimeText(const QString& line) {
    QString result;
    Guard("TLogFile", "GetEventDateTime", [&] { result = GetSubString(line, 2, QLatin1Char('\t')); });
    return result;
}

TDateTime TLogFile::GetEventDateTime(const QString& line) {
    TDateTime result = 0;
    Guard("TLogFile", "GetEventDateTime", [&] { result = StrToDateTime(GetSubString(line, 2, QLatin1Char('\t'))); });
    return result;
}

QString TLogFile::SelectLogFile() {
    QString result;
    Guard("TLogFile", "SelectLogFile", [&] {
        OpenDialog.InitialDir = InitialDir;
        OpenDialog.FileName.clear();
        if (OpenDialog.Execute()) result = OpenDialog.FileName;
    });
    return result;
}
