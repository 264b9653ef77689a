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

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>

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
            App->DefaultInterface->Settings->Mail.ToAddresses.clear();
        if (StatusLog) StatusLog->Sync();
        Q_EMIT ModelEvents()->EnableStatusImages(true);
        // No network is left: the model, its icon and the tray's are UNKNOWN until the next
        // model shows a status.
        ShowStatus();
    });
}

QIcon TModel::AppIcon(int status) {
    static QIcon icons[4];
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
        if (Status != shown && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QApplication::setWindowIcon(AppIcon(Status));
            shown = Status;
        }
        Q_EMIT ModelEvents()->ModelStatusChanged();
    });
}

bool TModel::SetValue1(const QCheckBox* checkBox, bool& flag) {
    bool result = false;
    Guard("TModel", "SetValue1", [&] {
        if (checkBox->isChecked() != flag) {
            flag = checkBox->isChecked();
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue2(const QLineEdit* edit, int& number) {
    bool result = false;
    Guard("TModel", "SetValue2", [&] {
        bool ok = false;
        const int v = edit->text().trimmed().toInt(&ok);
        if (!ok) Raise(QStringLiteral("'") + edit->text() + QStringLiteral("' is not a valid integer value"));
        if (v != number) {
            number = v;
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue3(const QLineEdit* edit, QString& text) {
    bool result = false;
    Guard("TModel", "SetValue3", [&] {
        if (edit->text() != text) {
            text = edit->text();
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue4(const QPlainTextEdit* memo, QStringList& lines) {
    bool result = false;
    Guard("TModel", "SetValue4", [&] {
        const QString text = memo->toPlainText();
        if (text != lines.join(QLatin1Char('\n'))) {
            lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
            Changed = true;
            result = true;
        }
    });
    return result;
}

bool TModel::SetValue5(const QListWidget* listBox, QList<void*>& list) {
    bool result = false;
    Guard("TModel", "SetValue5", [&] {
        bool same = listBox->count() == list.size();
        for (int i = 0; same && i < listBox->count(); ++i)
            same = list.contains(listBox->item(i)->data(Qt::UserRole).value<void*>());
        if (same) return;
        list.clear();
        for (int i = 0; i < listBox->count(); ++i) list.append(listBox->item(i)->data(Qt::UserRole).value<void*>());
        Changed = true;
        result = true;
    });
    return result;
}
