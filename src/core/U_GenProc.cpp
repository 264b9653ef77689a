#include "core/U_GenProc.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "platform/P_Socket.h"

#include <QDateTime>
#include <QCursor>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <cmath>

const int MaxPort = (1 << 16) - 1;

// Indexed by the status number, 0 to 3, in the same order as StatusColors; the two tables must be
// changed together.
const std::array<QString, 4> StatusNames = {QStringLiteral("DOWN"), QStringLiteral("LATE"), QStringLiteral("UP"),
                                            QStringLiteral("UNKNOWN")};
const std::array<QColor, 4> StatusColors = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0),
                                            QColor(0, 0, 0)};
const std::array<TPaperSize, 5> PaperSizes = {{{210, 297}, {297, 420}, {216, 279}, {216, 356}, {279, 432}}};

const QColor clYellow(255, 255, 0);
const QColor clWhite(255, 255, 255);

// A status outside 0 to 3 gives an empty name here and black below, so neither table is read out
// of bounds.
QString StatusName(int status) { return status >= 0 && status <= 3 ? StatusNames[size_t(status)] : QString(); }
QColor StatusColor(int status) { return status >= 0 && status <= 3 ? StatusColors[size_t(status)] : Qt::black; }



namespace {
// Replaces every run of a format letter outside quotes by replacement (empty removes it,
// together with the blanks before it).
QString ReplaceFormatRun(const QString& format, QChar letter, const QString& replacement) {
    // With 'y' and "yyyy", "d/M/yy" becomes "d/M/yyyy"; with 't' and nothing, "HH:mm:ss t" becomes
    // "HH:mm:ss". Quoted text is copied with its quotes, so a letter inside it is never taken for
    // a format letter.
    QString out;
    bool quoted = false;
    for (int i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
        } else if (!quoted && c == letter) {
            while (i < format.size() && format[i] == letter) ++i;
            if (replacement.isEmpty()) {
                while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
            }
            out += replacement;
        } else {
            out += c;
            ++i;
        }
    }
    // Removing a run at the very start would leave the blanks that followed it.
    return out.trimmed();
}

struct Formats {
    QString date, dateTime;
    QLocale locale;
    TDateTextFormat text;
};

Formats& CurrentFormats() {
    static Formats f;
    if (f.dateTime.isEmpty()) {
        f.locale = QLocale();
        f.text = DateTextFormatOf(f.locale);
        f.date = f.text.Date;
        f.dateTime = f.text.DateTime();
    }
    return f;
}

QLocale LocaleOf(const TDateTextFormat& format) {
    return format.LocaleName == QLatin1String("C") ? QLocale::c() : QLocale(format.LocaleName);
}

QString CountText(int64_t count, const char* singular, const char* plural) {
    // A zero count yields nothing, so its unit vanishes from the text: 3605 seconds read "1 hour 5
    // seconds", and 0 seconds give an empty string.
    if (count < 1) return QString();
    return QString::number(count) + QLatin1String(count == 1 ? singular : plural);
}

QString HoursMinutesSeconds(int64_t seconds) {
    return CountText(seconds / 3600, " hour ", " hours ") + CountText((seconds % 3600) / 60, " minute ", " minutes ") +
           CountText(seconds % 60, " second", " seconds");
}
} // namespace


bool ValidIp(const QString& text) {
    if (text == QLatin1String("no ip address")) return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (p.isEmpty() || !ok || v < 0 || v > 255) return false;
    }
    return true;
}

bool ValidIp6(const QString& text) { return Sock::IsIp6Text(text); }

bool ValidPrefixLength6(const QString& text) {
    const QString digits = text.startsWith(QLatin1Char('/')) ? text.mid(1) : text;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && !digits.isEmpty() && digits.at(0).isDigit() && digits.size() <= 3 && n >= 0 && n <= 128;
}

bool ValidHostIp(const QString& text) { return ValidIp(text) || ValidIp6(text); }

bool ValidEth(const QString& text) { return text.split(QLatin1Char('-')).size() == 6; }

QString DateTimeFormat() { return CurrentFormats().dateTime; }
QString DateOnlyFormat() { return CurrentFormats().date; }
QLocale DateTimeLocale() { return CurrentFormats().locale; }

void ResetDateTimeFormat() { CurrentFormats() = Formats(); }

TDateTextFormat DateTextFormatOf(const QLocale& locale) {
    TDateTextFormat f;
    f.LocaleName = locale.name();
    f.Date = ReplaceFormatRun(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('y'), QStringLiteral("yyyy"));
    f.Time = ReplaceFormatRun(locale.timeFormat(QLocale::LongFormat), QLatin1Char('t'), QString());
    return f;
}

TDateTextFormat RunDateTextFormat() { return CurrentFormats().text; }

const std::vector<TDateTextFormat>& WrittenDateTextFormats() {
    static const std::vector<TDateTextFormat> all = [] {
        std::vector<TDateTextFormat> out;
        QSet<QString> seen;
        QList<QLocale> locales = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)};
        locales += QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale& l : locales) {
            const TDateTextFormat f = DateTextFormatOf(l);
            // Texts with month or day-period names, or digits of another script, differ between
            // locales of one format; all-number texts of one format read alike.
            const QString both = f.Date + QLatin1Char('\t') + f.Time;
            const bool named = both.contains(QLatin1String("MMM")) || both.contains(QLatin1String("ddd")) ||
                               both.contains(QLatin1Char('a'), Qt::CaseInsensitive) ||
                               l.zeroDigit() != QLatin1String("0");
            const QString key = named ? both + QLatin1Char('\t') + f.LocaleName : both;
            if (seen.contains(key)) continue;
            seen.insert(key);
            out.push_back(f);
        }
        return out;
    }();
    return all;
}

QString DateTimeToStr(TDateTime value, const TDateTextFormat& format) {
    if (format == CurrentFormats().text) return DateTimeToStr(value);
    const QLocale locale = LocaleOf(format);
    const QDateTime wall = ToWallClock(value);
    if (wall.time().msecsSinceStartOfDay() == 0) return locale.toString(wall.date(), format.Date);
    return locale.toString(wall, format.DateTime());
}

bool TryStrToDateTime(const QString& text, TDateTime& value, const TDateTextFormat& format) {
    if (format == CurrentFormats().text) return TryStrToDateTime(text, value);
    const QLocale locale = LocaleOf(format);
    const QString t = text.trimmed();
    QDateTime dt = locale.toDateTime(t, format.DateTime());
    if (!dt.isValid()) {
        const QDate d = locale.toDate(t, format.Date);
        if (!d.isValid()) return false;
        dt = QDateTime(d, QTime(0, 0));
    }
    value = ToDateTime(dt);
    return true;
}

QString DateTimeToStr(TDateTime value) {
    const Formats& f = CurrentFormats();
    // The formats show no zone: formatted as a wall-clock time, a log record asks no time zone.
    const QDateTime wall = ToWallClock(value);
    // Midnight is written as a date alone; TryStrToDateTime falls back to the date format and
    // reads such text as 00:00 again.
    if (wall.time().msecsSinceStartOfDay() == 0) return f.locale.toString(wall.date(), f.date);
    return f.locale.toString(wall, f.dateTime);
}

bool TryStrToDateTime(const QString& text, TDateTime& value) {
    const Formats& f = CurrentFormats();
    const QString t = text.trimmed();
    QDateTime dt = f.locale.toDateTime(t, f.dateTime);
    if (!dt.isValid()) {
        const QDate d = f.locale.toDate(t, f.date);
        if (!d.isValid()) return false;
        dt = QDateTime(d, QTime(0, 0));
    }
    value = ToDateTime(dt);
    return true;
}

// Throws EConvertError for unreadable text, where TryStrToDateTime returns false and leaves its
// value untouched.
TDateTime StrToDateTime(const QString& text) {
    TDateTime v = 0;
    if (!TryStrToDateTime(text, v)) throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid date and time"));
    return v;
}

TDateTime StrToDateTimeNow(const QString& text) {
    TDateTime result = 0;
    Guard("TGenProc", "StrToDateTimeNow", [&] {
        result = text == QLatin1String("Now") ? Clock::Now() : StrToDateTime(text);
    });
    return result;
}

QString DateTimeTextNow(const QString& text) {
    return text == QLatin1String("Now") ? DateTimeToStr(Clock::Now()) : text;
}

QString DecodeDateTime(TDateTime duration) {
    QString result;
    Guard("TGenProc", "DecodeDateTime", [&] {
        const double whole = std::floor(duration);
        // A TDateTime counts days, so 1.5 is one day and 0.5 * 86400 = 43200 seconds, "1 day 12
        // hours". Rounding keeps a fraction stored slightly too small from losing a second.
        const int64_t seconds = std::llround((duration - whole) * 86400.0);
        result = CountText(int64_t(whole), " day ", " days ") + HoursMinutesSeconds(seconds);
    });
    return result;
}

QString Duration(int64_t columns, int64_t intervalMs) {
    QString result;
    // 90 columns of 5000 ms are 450 seconds, "7 minutes 30 seconds"; the division drops a part of
    // a second.
    Guard("TGenProc", "Duration", [&] { result = HoursMinutesSeconds(columns * intervalMs / 1000); });
    return result;
}

QString PixelToTime(int column, TDateTime origin, int64_t intervalMs) {
    QString result;
    Guard("TGenProc", "PixelToTime", [&] {
        // The offset in milliseconds is divided by those of a day: column 30 at 60000 ms lies half
        // an hour after origin.
        result = ToQDateTime(origin + double(column) * double(intervalMs) / 86400000.0).time().toString(QStringLiteral("H:mm:ss"));
    });
    return result;
}

// Fields count from 1: field 2 of "a;b;c" is "b". With too few separators the result stays empty.
QString GetSubString(const QString& text, int n, QChar separator) {
    QString result;
    Guard("TGenProc", "GetSubString", [&] {
        // Walk the separators instead of deleting prefixes: the same fields, without copying.
        qsizetype from = 0;
        for (int i = 1; i < n; ++i) {
            const qsizetype at = text.indexOf(separator, from);
            if (at < 0) return;
            from = at + 1;
        }
        const qsizetype to = text.indexOf(separator, from);
        // The last field has no separator after it; a length of -1 takes the rest of the text.
        result = text.mid(from, to < 0 ? -1 : to - from);
    });
    return result;
}

QString FillToEnd(const QString& text, int width) {
    QString result = text;
    Guard("GenProc", "FillToEnd", [&] {
        // Only pads: text longer than width comes back uncut.
        if (text.size() < width) result = text + QString(width - text.size(), QLatin1Char(' '));
    });
    return result;
}

int GetCursorX() {
    int x = 0;
    Guard("TGenProc", "GetCursorX", [&] { x = QCursor::pos().x(); });
    return x;
}

int GetCursorY() {
    int y = 0;
    Guard("TGenProc", "GetCursorY", [&] { y = QCursor::pos().y(); });
    return y;
}

// Reverses the four bytes, so 0x11223344 becomes 0x44332211; a second call restores the value.
uint32_t SwapSunB(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

void TPaintPause::Add(QObject* window) {
    if (!FHold && App && App->Painting) FHold = App->Painting->Hold();
    if (FHold) FHold->Add(window);
}

void TPaintPause::AddModelWindows() {
    if (!FHold && App && App->Painting) FHold = App->Painting->Hold();
    if (FHold) FHold->AddModelWindows();
}

TPaintPause::~TPaintPause() = default;
