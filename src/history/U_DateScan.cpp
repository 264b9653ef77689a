#include "history/U_DateScan.h"

#include "core/U_GenProc.h"
#include "history/U_LogLine.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <cstring>

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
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
    return m == 2 && IsLeap(y) ? 29 : dim[m - 1];
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

TDateTimeScanner::TDateTimeScanner() : TDateTimeScanner(DateTimeLocale(), DateTimeFormat(), DateOnlyFormat()) {}

TDateTimeScanner::TDateTimeScanner(const QLocale& locale, const QString& dateTimeFormat, const QString& dateFormat)
    : FLocale(locale) {
    FUsable = Build(dateTimeFormat, FDateTime, FTwelveDT) && Build(dateFormat, FDateOnly, FTwelveD);
    FZoneHasTransitions = QTimeZone::systemTimeZone().hasTransitions();
}

bool TDateTimeScanner::Build(const QString& format, std::vector<Token>& tokens, bool& twelveHour) {
    tokens.clear();
    bool hasAmPm = false;
    uint32_t seen = 0;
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
            if (run >= 3)
                for (int m = 1; m <= 12; ++m)
                    t.Names.push_back(FLocale.toString(QDate(2001, m, 1), format.mid(i, run)).toUtf8());
        } else if (u == 'y' && run == 4) {
            t.K = Year4;
        } else if ((u == 'h' || u == 'H') && run <= 2) {
            t.K = run == 1 ? Hour1 : Hour2;
            t.Text = u == 'h' ? "h" : "H";
        } else if (u == 'm' && run <= 2) {
            t.K = run == 1 ? Min1 : Min2;
        } else if (u == 's' && run <= 2) {
            t.K = run == 1 ? Sec1 : Sec2;
        } else if ((u == 'A' || u == 'a') && run == 1) {
            if (j < format.size() && (format[j] == QLatin1Char('P') || format[j] == QLatin1Char('p'))) ++j;
            const QString tok = format.mid(i, j - i);
            t.K = AmPm;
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
    return hasDay && hasMonth && hasYear;
}

bool TDateTimeScanner::Match(const std::vector<Token>& tokens, bool twelveHour, bool withTime, const char* p,
                             qsizetype n, TDateTime& value) {
    int64_t year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int pm = -1;
    bool hasHour = false;
    qsizetype at = 0;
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
                if (nm.size() > bestLen && n - at >= nm.size() && p[at] == nm[0] &&
                    std::memcmp(p + at, nm.constData(), size_t(nm.size())) == 0) {
                    best = int(k);
                    bestLen = nm.size();
                }
            }
            if (best < 0) return false;
            at += bestLen;
            if (t.K == MonthName)
                month = unsigned(best + 1);
            else
                pm = best;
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
            year = v;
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
                if (n - at >= 2 && IsDigit(p[at + 1])) {
                    if (p[at] == '0') return false; // the writer never pads these
                    v = unsigned((p[at] - '0') * 10 + (p[at + 1] - '0'));
                    at += 2;
                } else {
                    v = unsigned(p[at] - '0');
                    at += 1;
                }
            }
            if (t.K == Day1 || t.K == Day2) day = v;
            else if (t.K == Month1 || t.K == Month2) month = v;
            else if (t.K == Hour1 || t.K == Hour2) { hour = v; hasHour = true; }
            else if (t.K == Min1 || t.K == Min2) minute = v;
            else second = v;
            break;
        }
        }
    }
    if (at != n) return false;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (withTime) {
        if (!hasHour) return false;
        if (twelveHour) {
            if (hour < 1 || hour > 12 || pm < 0) return false;
            hour = hour % 12 + (pm == 1 ? 12 : 0);
        } else if (hour > 23) {
            return false;
        }
        if (minute > 59 || second > 59) return false;
    }
    const int64_t days = DaysFromCivil(year, month, day);
    if (FZoneHasTransitions && DayHasTransition(days)) return false;
    const int64_t ms = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000;
    value = double(days) + double(ms) / 86400000.0;
    return true;
}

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
    return Match(FDateTime, FTwelveDT, true, data, size, value) || Match(FDateOnly, FTwelveD, false, data, size, value);
}

bool TDateTimeScanner::Read(const char* data, qsizetype size, TDateTime& value) {
    if (Scan(data, size, value)) return true;
    return TryStrToDateTime(DecodeLogText(data, size), value);
}
