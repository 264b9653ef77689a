#pragma once
// A fast reader for the one date-time text of the run (DateTimeToStr): built from the same
// locale and formats, it reads the texts that the writer produces, in either of its two forms
// (date and time, or the date alone), straight from bytes. Anything else it declines, and the
// caller goes to TryStrToDateTime; so whatever it accepts reads exactly as StrToDateTime does.
#include "core/U_GenProc.h"
#include "platform/P_Clock.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <vector>

class TDateTimeScanner {
public:
    // The formats of DateTimeFormat()/DateOnlyFormat() in DateTimeLocale().
    TDateTimeScanner();
    TDateTimeScanner(const QLocale& locale, const QString& dateTimeFormat, const QString& dateFormat);
    // The texts of another format, read with that format's locale.
    explicit TDateTimeScanner(const TDateTextFormat& format);
    const TDateTextFormat& Format() const { return FFormat; }

    // False when the text is not in the writer's form (or the format has parts this reader does
    // not know); value is then unchanged.
    bool Scan(const char* data, qsizetype size, TDateTime& value);
    // Whether the formats could be taken over at all (for tests).
    bool Usable() const { return FUsable; }

    // The whole reading: Scan, else TryStrToDateTime on the decoded text.
    bool Read(const char* data, qsizetype size, TDateTime& value);

private:
    enum Kind : uint8_t { Literal, Day1, Day2, Month1, Month2, MonthName, Year4, Hour1, Hour2, Min1, Min2, Sec1, Sec2, AmPm };
    struct Token {
        Kind K;
        QByteArray Text;            // literal bytes
        std::vector<QByteArray> Names; // month names 1..12, or am/pm texts
    };
    struct TFields {
        int64_t Year = 0;
        unsigned Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
        int Pm = -1;
        bool HasHour = false;
    };
    // needDate: the format must hold a day, a month and a year (not so for the time part).
    bool Build(const QString& format, std::vector<Token>& tokens, bool& twelveHour, bool needDate = true);
    bool Consume(const std::vector<Token>& tokens, const char* p, qsizetype n, qsizetype& at, TFields& f) const;
    bool DateDays(const TFields& f, int64_t& days);
    static bool TimeMs(TFields f, bool twelveHour, int64_t& ms);
    bool Match(const std::vector<Token>& tokens, bool twelveHour, bool withTime, const char* p, qsizetype n,
               TDateTime& value);
    bool DayHasTransition(int64_t day);

    QLocale FLocale;
    TDateTextFormat FFormat;
    std::vector<Token> FDateTime, FDateOnly, FTime;
    bool FSplit = false;
    QByteArray FLastDate;
    int64_t FLastDays = 0;
    bool FTwelveDT = false, FTwelveD = false;
    bool FUsable = false;
    bool FZoneHasTransitions = false;
    int64_t FCachedDay = INT64_MIN;
    bool FCachedTransition = false;
};

// Days from 30 Dec 1899 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);

// Reads the date-time texts of one file that may hold texts of several formats: the format its
// header declares, the run's own, and any other the program writes (an older file has no
// declaration, and a file appended to under other locales holds several). The format that read
// the last text is tried first, so a file of one format reads at the speed of one.
class TLogDateReader {
public:
    // declared: the format the file's header names; empty when it names none.
    explicit TLogDateReader(const TDateTextFormat& declared = TDateTextFormat());
    bool Read(const char* data, qsizetype size, TDateTime& value);
    bool Read(const QString& text, TDateTime& value);
    // The format of the text read last.
    const TDateTextFormat& LastFormat() const { return FScanners[size_t(FLast)].Format(); }

private:
    bool Search(const QString& text, TDateTime& value);
    std::vector<TDateTimeScanner> FScanners;
    int FLast = 0;
};
