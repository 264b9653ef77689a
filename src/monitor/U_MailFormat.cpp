/*
 * Turns dates, host names and text into strings ready for a mail: header values in 7-bit ASCII and
 * body lines in quoted-printable. The functions stand alone, except that EncodeHeaderText asks
 * IsAscii whether any encoding is needed. The only state kept between calls is the counter in
 * MessageId. Both encoders work in whole units, a character or an "=XX" group, and test a unit's
 * length before adding it, so a line break never splits one.
 */
#include "monitor/U_MailFormat.h"

#include <QAtomicInteger>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

namespace MailFormat {

QString DateHeader(const QDateTime& moment) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // moment must be valid: dayOfWeek() and month() count from 1 and, less one, index the name
    // tables.
    const QDate d = moment.date();
    const QTime t = moment.time();
    // The sign is split off so that it is written once: -12600 seconds give -210 minutes, then
    // "-", 210 / 60 = 03 and 210 % 60 = 30, "-0330".
    const int offset = moment.offsetFromUtc() / 60;
    const int a = qAbs(offset);
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(days[d.dayOfWeek() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(a / 60, 2, 10, QLatin1Char('0'))
        .arg(a % 60, 2, 10, QLatin1Char('0'));
}

QString MessageId(const QString& clientHost) {
    // Dot-separated labels that begin and end with a letter or digit: "mail.example.org" passes,
    // while "a..b", "-a", "my_pc" and an empty name fail.
    static const QRegularExpression domain(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    QString host = clientHost.trimmed();
    if (!domain.match(host).hasMatch()) host = QSysInfo::machineHostName();
    if (!domain.match(host).hasMatch()) host = QStringLiteral("localhost");
    // The counter keeps two mails of the same millisecond apart even if the random part met.
    static QAtomicInteger<quint32> counter;
    const quint64 random = QRandomGenerator::system()->generate64();
    return QStringLiteral("<%1.%2.%3@%4>")
        .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36)
        .arg(counter.fetchAndAddRelaxed(1), 0, 36)
        .arg(random, 0, 36)
        .arg(host);
}

bool IsAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 127) return false;
    return true;
}

QString EncodeHeaderText(const QString& text, int used) {
    if (IsAscii(text)) return text;
    // A word is "=?UTF-8?B?" + base64 + "?=", 12 characters besides the base64 text; on a
    // folded line a blank comes first, so 45 bytes (60 base64 characters) fit. A word holds
    // whole characters only, so each decodes on its own.
    const auto bytesFor = [](int room) { return qMax(3, (room - 12) / 4 * 3); };
    // With used = 9 the room is 67: (67 - 12) / 4 * 3 = 39 bytes, which make 52 base64 characters
    // and a line of 9 + 12 + 52 = 73.
    int maxBytes = bytesFor(76 - used);
    QStringList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is converted in one go, as neither half alone has a UTF-8 form.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // An empty chunk takes its character whatever the limit, so no empty word is written.
        if (!chunk.isEmpty() && chunk.size() + bytes.size() > maxBytes) {
            maxBytes = bytesFor(75);
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    if (!chunk.isEmpty())
        words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
    return words.join(QStringLiteral("\r\n "));
}

QByteArray QuotedPrintableLine(const QString& line) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = line.toUtf8();
    QByteArray out;
    int column = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = uchar(bytes[i]);
        const bool last = i + 1 == bytes.size();
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        const QByteArray piece = literal ? QByteArray(1, char(c)) : QByteArray("=") + hex[c >> 4] + hex[c & 15];
        // A soft break "=" keeps every encoded line at 76 characters or fewer.
        if (column + piece.size() > (last ? 76 : 75)) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += int(piece.size());
    }
    return out;
}

} // namespace MailFormat
