#include "core/U_Hint.h"

void SetHint(QWidget* w, const QString& hint) {
    QString text = hint;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    const QString shortHint = bar < 0 ? text : text.left(bar);
    const QString longHint = bar < 0 ? text : text.mid(bar + 1);
    w->setToolTip(shortHint);
    w->setStatusTip(longHint.isEmpty() ? shortHint : longHint);
}
