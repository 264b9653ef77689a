/*
 * Turns exceptions into report lines, which go to the Bugs panel or, while Bugs is null, to
 * standard error.
 */
#include "core/U_Guard.h"

#include "core/U_Alarms.h"

#include <cstdio>

void Raise(const QString& message) { throw EError(message); }

QString ExceptionMessage(const std::exception& e) {
    // An EError's what() is UTF-8, which fromLocal8Bit could misread, so its Message is taken
    // directly.
    if (auto* own = dynamic_cast<const EError*>(&e)) return own->Message;
    return QString::fromLocal8Bit(e.what());
}

void ReportBug(const char* className, const char* methodName, const QString& message) {
    const QString cls = QString::fromLatin1(className);
    const QString method = QString::fromLatin1(methodName);
    if (Bugs) {
        Bugs->AddBug(cls, method, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(TBugs::BugLine(cls, method, message)));
}
