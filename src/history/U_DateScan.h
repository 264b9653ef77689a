#pragma once
// A fast reader for the one date-time text of the run (DateTimeToStr): built from the same
// locale and formats, it reads the texts that the writer produces, in either of its two forms
// (date and time, or the date alone), straight from bytes. Anything else it declines, and the
// caller goes to TryStrToDateTime; so whatever it accepts reads exactly as StrToDateTime does.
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
