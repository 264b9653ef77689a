#include "model/U_DesignConnection.h"

#include "core/U_Guard.h"
#include "model/U_FormView.h"
#include "model/U_Root.h"
#include "model/U_Shape.h"

TDesignConnection* DesignConnection = nullptr;

TDesignConnection* TheDesignConnection() {
    if (!DesignConnection) DesignConnection = new TDesignConnection;
    return DesignConnection;
}

TDesignConnection::TDesignConnection() {
    Guard("TDesignConnection", "Create", [&] {
        for (TShape** line : {&HorizontalLine, &VerticalLine}) {
            *line = new TShape(nullptr);
            (*line)->SetColors(Qt::black, Qt::black);
            // The lines take no mouse input, so drag events reach the controls beneath.
            (*line)->setEnabled(false);
            (*line)->hide();
        }
    });
}

TDesignConnection::~TDesignConnection() {
    delete HorizontalLine;
    delete VerticalLine;
}

void TDesignConnection::DesignStart(TRootItem* item, int x, int y) {
    Guard("TDesignConnection", "DesignStart", [&] {
        TFormView* view = TFormView::GetSelected();
        if (item && item->View) view = item->View;
        for (TShape* line : {HorizontalLine, VerticalLine}) {
            line->setParent(view ? view->Page() : nullptr);
            line->setGeometry(0, 0, 0, 0);
            line->hide();
        }
        StartItem = item;
        StartX = x + (item ? item->Place().x() : 0);
        StartY = y + (item ? item->Place().y() : 0);
    });
}

void TDesignConnection::DesignContinue(int x, int y) {
    Guard("TDesignConnection", "DesignContinue", [&] {
        const auto place = [](TShape* line, int left, int top, int width, int height) {
            line->SetExtent(left, top, width, height);
            line->show();
            line->raise();
        };
        place(HorizontalLine, StartX, StartY, x - StartX, 1);
        place(VerticalLine, x, StartY, 1, y - StartY);
    });
}

void TDesignConnection::DesignEnd() {
    Guard("TDesignConnection", "DesignEnd", [&] {
        for (TShape* line : {HorizontalLine, VerticalLine}) {
            line->hide();
            line->setParent(nullptr);
        }
    });
}

void TDesignConnection::Forget(TRootItem* item) {
    if (StartItem == item) StartItem = nullptr;
}
