#pragma once
// The application objects a model needs in a test: the model container and the default
// interface with its factory settings, on top of the common test environment; and small
// builders that create objects through the same calls the user's actions make.
#include "gui/views/U_ViewControls.h"
#include "core/U_App.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>

struct ModelTestEnv : TestEnv {
    ModelTestEnv() {
        App->Model = new TModel;
        App->DefaultInterface = new TDefaultNodeInt(true);
        App->State = App->Running;
        ModelGrid()->Snap = false;
        ModelGrid()->Size = 20;
    }
    ~ModelTestEnv() {
        TFormView::Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete App->DefaultInterface;
        App->DefaultInterface = nullptr;
        delete App->Model;
        App->Model = nullptr;
    }

    static TFormView* NewView(const QString& caption = QStringLiteral("Net")) {
        auto* v = new TFormView(caption, 0, 0, true);
        if (QWidget* w = Views::Widget(v)) w->resize(900, 1200);
        return v;
    }
    static QPixmap Picture() {
        QPixmap p(32, 32);
        p.fill(Qt::darkGray);
        return p;
    }
};
