/*
 * Turns the date-time texts of log records into day numbers by comparing bytes with token lists
 * made from the format strings. A scanner compiles its formats once, in its constructor; after
 * that Consume walks the tokens, while DateDays and TimeMs check ranges and do the arithmetic.
 * What the tokens cannot express, and days near a clock change, are left to the locale-aware
 * parser. The log reader holds several scanners, starts with the one that succeeded last and adds
 * another when a text proves to be of a further known format. Reading changes members without a
 * lock, so an object serves one thread at a time.
 */
#include "history/U_DateScan.h"

#include "core/U_GenProc.h"
#include "history/U_LogLine.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <mutex>

// The year is counted from March, so the leap day falls at its end and the month term needs no
// leap case. For 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 -
// 719468 is 0, and 25569 is added.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Integer division rounds toward zero; the - 399 makes it round down for negative years, which
    // keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468 + 25569; // 1970-01-01 is day 25569
}

namespace {
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned dim[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m indexes the table, so it must be 1 to 12; DateDays checks that before calling.
    return m == 2 && IsLeap(y) ? 29 : dim[m - 1];
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

TDateTimeScanner::TDateTimeScanner() : TDateTimeScanner(DateTimeLocale(), DateTimeFormat(), DateOnlyFormat()) {}

TDateTimeScanner::TDateTimeScanner(const TDateTextFormat& format)
    : TDateTimeScanner(format.LocaleName == QLatin1String("C") ? QLocale::c() : QLocale(format.LocaleName),
                       format.DateTime(), format.Date) {
    // The constructor delegated to has put the run's format here; Format() and the fallback in
    // Read need the one passed in.
    FFormat = format;
}

TDateTimeScanner::TDateTimeScanner(const QLocale& locale, const QString& dateTimeFormat, const QString& dateFormat)
    : FLocale(locale) {
    FFormat = RunDateTextFormat();
    // One part that Build declines makes the scanner unusable as a whole: Scan then returns false
    // at once for every text.
    FUsable = Build(dateTimeFormat, FDateTime, FTwelveDT) && Build(dateFormat, FDateOnly, FTwelveD);
    // The date-time format is the date format, a blank and the time format: then the two parts
    // are read one after the other and the date part can be remembered.
    const QString prefix = dateFormat + QLatin1Char(' ');
    if (FUsable && dateTimeFormat.startsWith(prefix)) {
        bool twelve = false;
        // The time part alone must come to the same 12-hour reading as the whole format, since
        // Scan passes FTwelveDT to TimeMs for it.
        FSplit = Build(dateTimeFormat.mid(prefix.size()), FTime, twelve, false) && twelve == FTwelveDT;
    }
    // Asked once here; in a zone without clock changes DateDays skips the offset comparison.
    FZoneHasTransitions = QTimeZone::systemTimeZone().hasTransitions();
}

bool TDateTimeScanner::Build(const QString& format, std::vector<Token>& tokens, bool& twelveHour, bool needDate) {
    tokens.clear();
    bool hasAmPm = false;
    uint32_t seen = 0;
    // Gives each field one bit, so a second day in a format is refused in either spelling: d and
    // dd share bit 0. Only AmPm reaches the default, as literals are stored without this check.
    const auto once = [&seen](Kind k) {
        int field;
        switch (k) {
        case Day1: case Day2: field = 0; break;
        case Month1: case Month2: case MonthName: field = 1; break;
        case Year4: field = 2; break;
        case Hour1: case Hour2: field = 3; break;
        case Min1: case Min2: field = 4; break;
        case Sec1: case Sec2: field = 5; break;
        default: field = 6; break;
        }
        if (seen & (1u << field)) return false;
        seen |= 1u << field;
        return true;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) return false;
        if (!c.isLetter()) {
            qsizetype j = i;
            while (j < format.size() && !format[j].isLetter() && format[j] != QLatin1Char('\'')) ++j;
            const QByteArray lit = format.mid(i, j - i).toUtf8();
            if (!tokens.empty() && tokens.back().K == Literal)
                tokens.back().Text += lit;
            else
                tokens.push_back({Literal, lit, {}});
            i = j;
            continue;
        }
        qsizetype j = i;
        while (j < format.size() && format[j] == c) ++j;
        const int run = int(j - i);
        Token t{Literal, {}, {}};
        const char16_t u = c.unicode();
        if (u == 'd' && run <= 2) {
            t.K = run == 1 ? Day1 : Day2;
        } else if (u == 'M' && run <= 4) {
            t.K = run == 1 ? Month1 : run == 2 ? Month2 : MonthName;
            // The names come from the locale's own formatting in calendar order, so the index
            // found in Consume plus 1 is the month. They are kept as UTF-8 to be compared with raw
            // bytes.
            if (run >= 3)
                for (int m = 1; m <= 12; ++m)
                    t.Names.push_back(FLocale.toString(QDate(2001, m, 1), format.mid(i, run)).toUtf8());
        } else if (u == 'y' && run == 4) {
            t.K = Year4;
        } else if ((u == 'h' || u == 'H') && run <= 2) {
            t.K = run == 1 ? Hour1 : Hour2;
            // The letter is kept because an am/pm mark may follow later in the format, and h
            // counts 12 hours only when there is one.
            t.Text = u == 'h' ? "h" : "H";
        } else if (u == 'm' && run <= 2) {
            t.K = run == 1 ? Min1 : Min2;
        } else if (u == 's' && run <= 2) {
            t.K = run == 1 ? Sec1 : Sec2;
        } else if ((u == 'A' || u == 'a') && run == 1) {
            if (j < format.size() && (format[j] == QLatin1Char('P') || format[j] == QLatin1Char('p'))) ++j;
            const QString tok = format.mid(i, j - i);
            t.K = AmPm;
            // Index 0 is the text for 01:00 and index 1 that for 13:00; Consume stores the index
            // in Pm. Equal or empty texts could not tell the halves of the day apart.
            t.Names = {FLocale.toString(QTime(1, 0), tok).toUtf8(), FLocale.toString(QTime(13, 0), tok).toUtf8()};
            if (t.Names[0].isEmpty() || t.Names[1].isEmpty() || t.Names[0] == t.Names[1]) return false;
            hasAmPm = true;
        } else {
            return false; // day names, fractions, zones: left to the full parser
        }
        if (!once(t.K)) return false;
        // A number of one or two digits directly followed by another number cannot be split.
        if (!tokens.empty() && tokens.back().K != Literal && tokens.back().K != MonthName && tokens.back().K != AmPm &&
            t.K != Literal && t.K != MonthName && t.K != AmPm)
            return false;
        tokens.push_back(t);
        i = j;
    }
    bool hasDay = false, hasMonth = false, hasYear = false;
    for (const Token& t : tokens) {
        hasDay |= t.K == Day1 || t.K == Day2;
        hasMonth |= t.K == Month1 || t.K == Month2 || t.K == MonthName;
        hasYear |= t.K == Year4;
    }
    twelveHour = false;
    for (Token& t : tokens)
        if ((t.K == Hour1 || t.K == Hour2) && t.Text == "h" && hasAmPm) twelveHour = true;
    // An am/pm mark without a 12-hour field, or a 24-hour field beside one, is left alone.
    for (const Token& t : tokens)
        if ((t.K == Hour1 || t.K == Hour2) && hasAmPm && t.Text == "H") return false;
    if (hasAmPm && !twelveHour) return false;
    return !needDate || (hasDay && hasMonth && hasYear);
}

// Reads from at and moves it on, without asking for the end of the text; the callers compare at
// with the size themselves. After false, at and f may be half changed and must be dropped.
bool TDateTimeScanner::Consume(const std::vector<Token>& tokens, const char* p, qsizetype n, qsizetype& at,
                               TFields& f) const {
    for (const Token& t : tokens) {
        switch (t.K) {
        case Literal: {
            const qsizetype len = t.Text.size();
            if (n - at < len) return false;
            const char* lit = t.Text.constData();
            for (qsizetype k = 0; k < len; ++k)
                if (p[at + k] != lit[k]) return false;
            at += len;
            break;
        }
        case MonthName:
        case AmPm: {
            int best = -1;
            qsizetype bestLen = 0;
            for (size_t k = 0; k < t.Names.size(); ++k) {
                const QByteArray& nm = t.Names[k];
                // The longest name wins, since one may begin with another: with červen and
                // červenec, stopping at the shorter would give the wrong month. An empty name
                // never matches, as its size is not above bestLen.
                if (nm.size() > bestLen && n - at >= nm.size() && p[at] == nm[0] &&
                    std::memcmp(p + at, nm.constData(), size_t(nm.size())) == 0) {
                    best = int(k);
                    bestLen = nm.size();
                }
            }
            if (best < 0) return false;
            at += bestLen;
            if (t.K == MonthName)
                f.Month = unsigned(best + 1);
            else
                f.Pm = best;
            break;
        }
        case Year4: {
            if (n - at < 4) return false;
            int64_t v = 0;
            for (int k = 0; k < 4; ++k) {
                if (!IsDigit(p[at + k])) return false;
                v = v * 10 + (p[at + k] - '0');
            }
            at += 4;
            f.Year = v;
            break;
        }
        default: {
            const bool two = t.K == Day2 || t.K == Month2 || t.K == Hour2 || t.K == Min2 || t.K == Sec2;
            unsigned v;
            if (two) {
                if (n - at < 2 || !IsDigit(p[at]) || !IsDigit(p[at + 1])) return false;
                v = unsigned((p[at] - '0') * 10 + (p[at + 1] - '0'));
                at += 2;
            } else {
                if (n - at < 1 || !IsDigit(p[at])) return false;
                // A second digit is taken whenever there is one: 9 reads as 9, 12 as 12 and a lone
                // 0 as 0, while 09 is refused.
                if (n - at >= 2 && IsDigit(p[at + 1])) {
                    if (p[at] == '0') return false; // the writer never pads these
                    v = unsigned((p[at] - '0') * 10 + (p[at + 1] - '0'));
                    at += 2;
                } else {
                    v = unsigned(p[at] - '0');
                    at += 1;
                }
            }
            if (t.K == Day1 || t.K == Day2) f.Day = v;
            else if (t.K == Month1 || t.K == Month2) f.Month = v;
            else if (t.K == Hour1 || t.K == Hour2) { f.Hour = v; f.HasHour = true; }
            else if (t.K == Min1 || t.K == Min2) f.Minute = v;
            else f.Second = v;
            break;
        }
        }
    }
    return true;
}

bool TDateTimeScanner::DateDays(const TFields& f, int64_t& days) {
    // The order matters: the month is known to be valid before DaysInMonth uses it. 29 February
    // passes for 2024 and fails for 2023.
    if (f.Year < 1 || f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Day > DaysInMonth(f.Year, f.Month)) return false;
    days = DaysFromCivil(f.Year, f.Month, f.Day);
    // days is already set when a nearby clock change makes the result false, so callers must go by
    // the result.
    return !(FZoneHasTransitions && DayHasTransition(days));
}

bool TDateTimeScanner::TimeMs(TFields f, bool twelveHour, int64_t& ms) {
    // A time needs its hour; minutes or seconds that the format does not show count as 0.
    if (!f.HasHour) return false;
    if (twelveHour) {
        if (f.Hour < 1 || f.Hour > 12 || f.Pm < 0) return false;
        // 12 am becomes 0 and 12 pm stays 12, because 12 % 12 is 0; 9 pm becomes 21.
        f.Hour = f.Hour % 12 + (f.Pm == 1 ? 12 : 0);
    } else if (f.Hour > 23) {
        return false;
    }
    if (f.Minute > 59 || f.Second > 59) return false;
    // For 21:30:15 this is (1290 * 60 + 15) * 1000 = 77415000.
    ms = ((int64_t(f.Hour) * 60 + f.Minute) * 60 + f.Second) * 1000;
    return true;
}

bool TDateTimeScanner::Match(const std::vector<Token>& tokens, bool twelveHour, bool withTime, const char* p,
                             qsizetype n, TDateTime& value) {
    TFields f;
    qsizetype at = 0;
    // The whole text must be used up, so a date followed by a time does not pass as a date alone.
    if (!Consume(tokens, p, n, at, f) || at != n) return false;
    int64_t days = 0, ms = 0;
    if (!DateDays(f, days)) return false;
    if (withTime && !TimeMs(f, twelveHour, ms)) return false;
    value = double(days) + double(ms) / 86400000.0;
    return true;
}

// Compares the UTC offsets at local midnight of the day before, the day itself and the day after.
// A change during day D therefore marks both D and D + 1. One day is remembered, which is enough
// for runs of records from the same date.
bool TDateTimeScanner::DayHasTransition(int64_t day) {
    if (day == FCachedDay) return FCachedTransition;
    const QDate epoch(1899, 12, 30);
    const auto offset = [&](int64_t d) { return QDateTime(epoch.addDays(d), QTime(0, 0)).offsetFromUtc(); };
    const int before = offset(day - 1), at = offset(day), after = offset(day + 1);
    FCachedDay = day;
    FCachedTransition = before != at || at != after;
    return FCachedTransition;
}

bool TDateTimeScanner::Scan(const char* data, qsizetype size, TDateTime& value) {
    if (!FUsable) return false;
    if (!FSplit)
        return Match(FDateTime, FTwelveDT, true, data, size, value) ||
               Match(FDateOnly, FTwelveD, false, data, size, value);
    // The text is the date, then nothing or a blank and the time. Records come in time order,
    // so the date part is mostly the one read last.
    int64_t days;
    qsizetype at;
    const qsizetype cached = FLastDate.size();
    // The byte after the remembered date must be a blank or the end. With yyyy-M-d, a remembered
    // 2026-1-2 also begins 2026-1-23, which has to be read afresh.
    if (cached > 0 && size >= cached && std::memcmp(data, FLastDate.constData(), size_t(cached)) == 0 &&
        (size == cached || data[cached] == ' ')) {
        days = FLastDays;
        at = cached;
    } else {
        TFields f;
        at = 0;
        if (!Consume(FDateOnly, data, size, at, f) || !DateDays(f, days)) return false;
        if (at != size && data[at] != ' ') return false;
        // Remembered before the time is read, because the date is valid even if the time then
        // fails. The bytes are copied, as data belongs to the caller.
        FLastDate = QByteArray(data, at);
        FLastDays = days;
    }
    int64_t ms = 0;
    if (at != size) {
        TFields f;
        ++at;
        if (!Consume(FTime, data, size, at, f) || at != size || !TimeMs(f, FTwelveDT, ms)) return false;
    }
    // Written only now, so a declined text leaves the caller's value alone. Noon is 43200000 ms
    // and adds 0.5.
    value = double(days) + double(ms) / 86400000.0;
    return true;
}

bool TDateTimeScanner::Read(const char* data, qsizetype size, TDateTime& value) {
    if (Scan(data, size, value)) return true;
    return TryStrToDateTime(DecodeLogText(data, size), value, FFormat);
}

namespace {
// The full parser is not known to be safe on several threads at once; it runs only for texts the
// scanners decline.
std::mutex SlowParseMutex;
// What is left of a date-time text without its letters and digits: the separators, which tell
// the formats that could have written it.
QString Skeleton(const QString& text) {
    // For example, 22.10.2026 09:30:00 leaves two dots, a blank and two colons.
    QString out;
    for (const QChar c : text)
        if (!c.isLetterOrNumber()) out += c;
    return out;
}

// The written formats by the skeletons of their texts (every month, morning and afternoon, the
// date alone and with its time).
const QHash<QString, std::vector<int>>& FormatsBySkeleton() {
    // Built once, on the first search that gets this far. The numbers are indexes into
    // WrittenDateTextFormats(), so they hold only while that list keeps its order.
    static const QHash<QString, std::vector<int>> index = [] {
        QHash<QString, std::vector<int>> out;
        const std::vector<TDateTextFormat>& all = WrittenDateTextFormats();
        for (int i = 0; i < int(all.size()); ++i) {
            // A set, so that a format enters the list of one skeleton once, however many of its
            // sample texts share it.
            QSet<QString> mine;
            // Month names and am/pm texts can bring punctuation of their own, such as the dot of a
            // short name, so one format may have several skeletons.
            for (int month = 1; month <= 12; ++month) {
                const TDateTime day = ToDateTime(QDateTime(QDate(2026, month, 22), QTime(0, 0)));
                mine.insert(Skeleton(DateTimeToStr(day, all[size_t(i)])));
                // 9.5 / 24 of a day is 09:30 and 21.5 / 24 is 21:30, one on each side of noon.
                mine.insert(Skeleton(DateTimeToStr(day + 9.5 / 24, all[size_t(i)])));
                mine.insert(Skeleton(DateTimeToStr(day + 21.5 / 24, all[size_t(i)])));
            }
            for (const QString& k : mine) out[k].push_back(i);
        }
        return out;
    }();
    return index;
}
} // namespace

TLogDateReader::TLogDateReader(const TDateTextFormat& declared) {
    // The declared format gets index 0, where FLast starts, so it is tried first. If it equals the
    // run's format, one scanner serves for both.
    if (!declared.IsEmpty()) FScanners.emplace_back(declared);
    const TDateTextFormat run = RunDateTextFormat();
    if (declared != run) FScanners.emplace_back(run);
}

bool TLogDateReader::Read(const char* data, qsizetype size, TDateTime& value) {
    // A text such as 03/04/2026 can fit a day-first and a month-first format; the format that read
    // the previous text then decides.
    if (FScanners[size_t(FLast)].Scan(data, size, value)) return true;
    for (size_t i = 0; i < FScanners.size(); ++i) {
        if (int(i) != FLast && FScanners[i].Scan(data, size, value)) {
            FLast = int(i);
            return true;
        }
    }
    return Search(DecodeLogText(data, size), value);
}

bool TLogDateReader::Read(const QString& text, TDateTime& value) {
    const QByteArray bytes = text.toUtf8();
    return Read(bytes.constData(), bytes.size(), value);
}

bool TLogDateReader::Search(const QString& text, TDateTime& value) {
    std::lock_guard<std::mutex> lock(SlowParseMutex);
    // The formats in use first, for texts their scanners do not take.
    for (size_t i = 0; i < FScanners.size(); ++i) {
        // Takes, for example, a text on a day of a clock change, which its own scanner declines
        // although the format is right.
        if (TryStrToDateTime(text, value, FScanners[i].Format())) {
            FLast = int(i);
            return true;
        }
    }
    const auto found = FormatsBySkeleton().constFind(Skeleton(text.trimmed()));
    if (found == FormatsBySkeleton().cend()) return false;
    for (const int i : *found) {
        const TDateTextFormat& f = WrittenDateTextFormats()[size_t(i)];
        // Formats that already have a scanner were tried above; skipping them also keeps the list
        // free of duplicates.
        if (std::any_of(FScanners.begin(), FScanners.end(), [&](const TDateTimeScanner& s) { return s.Format() == f; }))
            continue;
        // Only a format that writes this very text: a parser may take texts in other forms too.
        if (TryStrToDateTime(text, value, f) && DateTimeToStr(value, f) == text.trimmed()) {
            // Later texts of this format take the fast path. Growing the vector can move the
            // scanners, so a reference from LastFormat() must not be kept across a Read.
            FScanners.emplace_back(f);
            FLast = int(FScanners.size()) - 1;
            return true;
        }
    }
    return false;
}
