#pragma once
// The header lines and body encoding that mail systems expect of a message: the date, a unique
// message identifier, the MIME type of the text and, for text that is not ASCII, its encoding.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace MailFormat {
// "Sat, 02 Jan 2027 15:52:05 +0100": English names whatever the locale, the zone as an offset.
QString DateHeader(const QDateTime& moment);
// "<stamp.random@host>", host being clientHost when it is a plain domain name, else this
// machine's name; never twice the same in one run.
QString MessageId(const QString& clientHost);
// True when every character is 7-bit ASCII.
bool IsAscii(const QString& text);
// An unstructured header text: as it is when ASCII, else UTF-8 "B" encoded words joined by
// folding line breaks ("\r\n "), no line longer than 76 characters; used is how many
// characters of the first line the field's name already takes.
QString EncodeHeaderText(const QString& text, int used = 0);
// The UTF-8 bytes of one text line in quoted-printable form: lines of at most 76 characters
// (soft breaks "=" + CR LF inside), "=", control bytes, bytes above 127 and a blank at the line's
// end as "=XX".
QByteArray QuotedPrintableLine(const QString& line);
} // namespace MailFormat
