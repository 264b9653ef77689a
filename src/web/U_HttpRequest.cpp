/*
 * Cuts a raw request into page, mode, index and past moment by byte searches alone. An unreadable
 * index only sets Error; the other fields stay filled, so a caller can still act on Path.
 */
#include "web/U_HttpRequest.h"
#include <QList>

THttpRequest ParseHttpRequest(const QByteArray& request) {
    THttpRequest r;
    const qsizetype slash = request.indexOf('/');
    const qsizetype http = request.indexOf("HTTP");
    // A request without "HTTP", or with "HTTP" before the "/", names no path at all.
    QByteArray path;
    // The blank before "HTTP" stays in the path, so "GET / HTTP/1.1" gives " ".
    if (slash >= 0 && http > slash) path = request.mid(slash + 1, http - slash - 1);
    if (path == " ") path = "HomePictMode0.html";
    r.Path = QString::fromLatin1(path);

    // "?at=...": the same page at a past moment, so a link to one can be passed on.
    if (const qsizetype q = path.indexOf('?'); q >= 0) {
        for (const QByteArray& part : path.mid(q + 1).trimmed().split('&'))
            if (part.startsWith("at=")) {
                r.At = QString::fromLatin1(part.mid(3));
                r.HasAt = true;
            }
    }

    const qsizetype mode = path.indexOf("Mode");
    // Steps back over the four letters of "Pict" or "Text": "HomePictMode0.html" has "Mode" at 8,
    // leaving "Home".
    if (mode >= 4) r.Page = QString::fromLatin1(path.left(mode - 4));
    if (path.contains("PictMode")) r.Mode = QStringLiteral("PictMode");
    if (path.contains("TextMode")) r.Mode = QStringLiteral("TextMode");

    const qsizetype digitsFrom = mode >= 0 ? mode + 4 : 0;
    const qsizetype dot = path.indexOf('.');
    const QByteArray digits = (mode >= 0 && dot > digitsFrom) ? path.mid(digitsFrom, dot - digitsFrom) : QByteArray();
    // Nine digits at most always fit an int; an empty text or a sign fails.
    bool ok = !digits.isEmpty() && digits.size() <= 9;
    for (char c : digits) ok = ok && c >= '0' && c <= '9';
    if (ok)
        r.Index = digits.toInt();
    else
        r.Error = QStringLiteral("'") + PanelSafe(QString::fromLatin1(digits)) + QStringLiteral("' is not a valid integer value");
    return r;
}

QString PanelSafe(const QString& text) {
    QString out = text;
    // Replaces one for one, so the length is kept.
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    return out;
}
