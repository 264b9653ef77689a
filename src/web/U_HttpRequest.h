#pragma once
// The request parser of the web status service: the page, mode and network index that a
// request path names. It looks at nothing but the bytes of one read and never reads past them.
#include <QByteArray>
#include <QString>

struct THttpRequest {
    QString Path;      // after the first "/" up to the first "HTTP"; "HomePictMode0.html" for "/"
    QString Page;      // "Home", "WindowTop", ... (not checked here)
    QString Mode;      // "PictMode", "TextMode" or empty
    int Index = -1;    // network index; valid only when Error is empty
    QString Error;     // why the index could not be read; empty when it could
    QString At;        // the "at=" value of the path's query: the page at a past moment; empty: now
    bool HasAt = false;
};

// request: the received bytes less the closing CR LF.
THttpRequest ParseHttpRequest(const QByteArray& request);

// Text that is safe to show as one panel line: control characters become blanks.
QString PanelSafe(const QString& text);
