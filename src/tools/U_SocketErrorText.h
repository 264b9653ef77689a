#pragma once
// The line the tools' windows show for a socket event that came with an error: "<class> read
// error" and so on, "cannot establish connection " for a failed connect; empty for other events.
#include "platform/P_Socket.h"

#include <QString>

inline QString SocketErrorText(const QString& classText, int event) {
    switch (event) {
    case FD_READ:
        return classText + QStringLiteral("read error");
    case FD_WRITE:
        return classText + QStringLiteral("write error");
    case FD_ACCEPT:
        return classText + QStringLiteral("accept error");
    case FD_CONNECT:
        return QStringLiteral("cannot establish connection ");
    case FD_CLOSE:
        return classText + QStringLiteral("close error");
    default:
        return QString();
    }
}
