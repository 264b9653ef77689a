#pragma once
// Small builders the windows lay their fields out with: a named edit or check box with its hint,
// a label, and the grid every page uses.
#include "gui/common/U_Hint.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace FormBuild {
inline QLineEdit* Edit(const char* name, const char* hint = nullptr) {
    auto* e = Named(new QLineEdit, name);
    if (hint) SetHint(e, QString::fromUtf8(hint));
    return e;
}

inline QCheckBox* Check(const char* name, const char* caption, const char* hint = nullptr) {
    auto* c = Named(new QCheckBox(QString::fromUtf8(caption)), name);
    if (hint) SetHint(c, QString::fromUtf8(hint));
    return c;
}

inline QLabel* Label(const char* text) { return new QLabel(QString::fromUtf8(text)); }

inline QGridLayout* GridOf(QWidget* parent) {
    auto* g = new QGridLayout(parent);
    g->setContentsMargins(4, 4, 4, 4);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(2);
    return g;
}
} // namespace FormBuild
