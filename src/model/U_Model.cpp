#include "model/U_Model.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_StatusLog.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_RollUp.h"
#include "model/U_Root.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

TModel::TModel() {
    Guard("TModel", "Create", [&] { Changed = false; });
}

TModel::~TModel() {
    // The registries themselves live for the whole run; nothing is left in them at this point.
}

void TModel::Close() {
    Guard("TModel", "Close", [&] {
        if (App) App->Stop();
        Q_EMIT ModelEvents()->ClearStatusPanels();
        Q_EMIT ModelEvents()->ModelClosed();
        Q_EMIT AppEvents()->ModelFileNameChanged(QString());
        Q_EMIT ModelEvents()->EnableStatusImages(false);
        // Nothing is painted while the views go: each view's removal would repaint the one in
        // sight (and so every view in turn).
        TPaintPause paintPause;
        paintPause.AddModelWindows();
        // The tree lets all its items go at once rather than one by one as their objects go.
        ++TRoot::DestroyDepth;
        Q_EMIT ModelEvents()->TreeCleared();
        --TRoot::DestroyDepth;
        TFormView::Close();
        if (App && App->DefaultInterface && App->DefaultInterface->Settings)
            App->DefaultInterface->Settings.Edit()->Mail.ToAddresses.clear();
        if (StatusLog) StatusLog->Sync();
        Q_EMIT ModelEvents()->EnableStatusImages(true);
        // No network is left: the model, its icon and the tray's are UNKNOWN until the next
        // model shows a status.
        ShowStatus();
    });
}

QIcon TModel::AppIcon(int status) {
    static QIcon icons[4];
    // Keeps the index inside the four cached icons; each icon is drawn on the first request for
    // its status and reused afterwards.
    if (status < 0 || status > 3) status = UNKNOWN;
    if (icons[status].isNull()) {
        // A network of three nodes on a bar, in the status colour.
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = StatusColor(status);
        p.setPen(QPen(c, 2));
        p.drawLine(4, 22, 28, 22);
        p.setBrush(c);
        for (int x : {6, 16, 26}) {
            p.drawLine(x, 22, x, 12);
            p.drawEllipse(QPoint(x, 9), 4, 4);
        }
        // The painter has to be finished with the pixmap before the icon takes it.
        p.end();
        icons[status] = QIcon(pm);
    }
    return icons[status];
}

void TModel::ShowStatus() {
    Guard("TModel", "ShowStatus", [&] {
        Status = ModelRollUp(TFormView::ClassVar().List, [](const TFormView* v) { return v->Status; });
        // Setting the icon notifies every window, so it is set only when the status changes.
        static int shown = -1;
        if (Status != shown && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setWindowIcon(AppIcon(Status));
            shown = Status;
        }
        Q_EMIT ModelEvents()->ModelStatusChanged();
    });
}

bool TModel::SetValue1(bool checked, bool& flag) {
    bool result = false;
    Guard("TModel", "SetValue1", [&] {
        if (checked != flag) {
            flag = checked;
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue2(const QString& text, int& number) {
    bool result = false;
    Guard("TModel", "SetValue2", [&] {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        if (!ok) Raise(QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"));
        if (v != number) {
            number = v;
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue3(const QString& text, QString& value) {
    bool result = false;
    Guard("TModel", "SetValue3", [&] {
        if (text != value) {
            value = text;
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue4(const QString& text, QStringList& lines) {
    bool result = false;
    Guard("TModel", "SetValue4", [&] {
        if (text != lines.join(QLatin1Char('\n'))) {
            lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue5(const QList<void*>& shown, QList<void*>& list) {
    bool result = false;
    Guard("TModel", "SetValue5", [&] {
        bool same = shown.size() == list.size();
        for (int i = 0; same && i < shown.size(); ++i) same = list.contains(shown[i]);
        if (same) return;
        list = shown;
        Changed = true;
        result = true;
    });
    return result;
}
