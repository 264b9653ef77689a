#pragma once
// Free-standing procedures shared by the layers: address checks, date-time and duration texts,
// field extraction, and shared tables.
#include "platform/P_Clock.h"

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QLocale;
class QObject;

// The largest port number: 2 to the power 16 minus 1.
extern const int MaxPort;

// Service status values, shared by everything that rolls statuses up.
enum TStatus : int32_t { DOWN = 0, LATE = 1, UP = 2, UNKNOWN = 3 };
extern const std::array<QString, 4> StatusNames; // "DOWN", "LATE", "UP", "UNKNOWN"
extern const std::array<QColor, 4> StatusColors; // red, blue, green, black
QString StatusName(int status);                  // "" for a value outside 0..3
QColor StatusColor(int status);                  // black for a value outside 0..3

// Paper sizes for printing, in millimetres (width, height).
struct TPaperSize {
    int Width, Height;
};
extern const std::array<TPaperSize, 5> PaperSizes;

// Validation colours of edit fields.
extern const QColor clYellow;
extern const QColor clWhite;

bool ValidIp(const QString& text);
// Whether text is an IPv6 address in its RFC 5952 form ("no ip address" and IPv4 are not).
bool ValidIp6(const QString& text);
// The prefix length of an IPv6 segment, as "/64" or "64" (0 to 128).
bool ValidPrefixLength6(const QString& text);
// ValidIp or ValidIp6: an address the probes can send to.
bool ValidHostIp(const QString& text);
bool ValidEth(const QString& text);

// The date-time text of the whole run: the locale's short date with a four-digit year, a blank
// and the locale's long time without a zone; the date alone at exactly midnight. The format is
// computed once; what DateTimeToStr writes, StrToDateTime reads back exactly.
QString DateTimeFormat();     // date, blank, time
QString DateOnlyFormat();     // the date part
QLocale DateTimeLocale();     // the locale both formats were computed from
QString DateTimeToStr(TDateTime value);
bool TryStrToDateTime(const QString& text, TDateTime& value);
TDateTime StrToDateTime(const QString& text); // raises EConvertError
// Recomputes the formats from the current default locale (for tests that switch locales).
void ResetDateTimeFormat();

// One way of writing date-time texts: the locale that names months and day periods, its date
// format and its time format (DateTimeFormat is the date, a blank and the time). Files that keep
// dates say which one they use, so another locale reads them back.
struct TDateTextFormat {
    QString LocaleName;
    QString Date;
    QString Time;
    QString DateTime() const { return Date + QLatin1Char(' ') + Time; }
    bool IsEmpty() const { return Date.isEmpty(); }
    bool operator==(const TDateTextFormat& o) const {
        return LocaleName == o.LocaleName && Date == o.Date && Time == o.Time;
    }
};
TDateTextFormat RunDateTextFormat();
TDateTextFormat DateTextFormatOf(const QLocale& locale);
// The formats the program writes under the locales it knows, each once, the run's own not
// left out; C and en_US first.
const std::vector<TDateTextFormat>& WrittenDateTextFormats();
QString DateTimeToStr(TDateTime value, const TDateTextFormat& format);
bool TryStrToDateTime(const QString& text, TDateTime& value, const TDateTextFormat& format);

TDateTime StrToDateTimeNow(const QString& text);
QString DateTimeTextNow(const QString& text);
QString DecodeDateTime(TDateTime duration);
// The time covered by a number of history columns of intervalMs milliseconds each.
QString Duration(int64_t columns, int64_t intervalMs);
// The clock time ("h:nn:ss") of a history column.
QString PixelToTime(int column, TDateTime origin, int64_t intervalMs);

QString GetSubString(const QString& text, int n, QChar separator);
QString FillToEnd(const QString& text, int width);

inline int Max(int a, int b) { return a > b ? a : b; }
inline int Min(int a, int b) { return a < b ? a : b; }
int GetCursorX();
int GetCursorY();
uint32_t SwapSunB(uint32_t value);

// Holds back painting of the model's windows (the main window and the view area of the pages)
// until it goes: loading or closing a model makes or removes thousands of controls, and every
// turn of the event loop in between would paint the ones in sight so far. The window layer does
// the holding, through the application's TPaintHolder; without windows nothing is held.
class TPaintHold {
public:
    virtual ~TPaintHold() = default; // painting resumes
    // Nothing for none, or for a window held already (by this hold or another).
    virtual void Add(QObject* window) = 0;
    virtual void AddModelWindows() = 0;
};
class TPaintHolder {
public:
    virtual std::unique_ptr<TPaintHold> Hold() = 0;

protected:
    ~TPaintHolder() = default;
};

class TPaintPause {
public:
    TPaintPause() = default;
    TPaintPause(const TPaintPause&) = delete;
    TPaintPause& operator=(const TPaintPause&) = delete;
    void Add(QObject* window); // a window of the window layer's (a view's own window)
    void AddModelWindows();
    ~TPaintPause();

private:
    std::unique_ptr<TPaintHold> FHold;
};
