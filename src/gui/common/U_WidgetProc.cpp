/*
 * Gives the window layer its field checks, colour cues and control over painting. The Validate
 * functions read a field, colour it white or yellow and hand back a value just when the text is
 * right. SetDecorative marks a control by a property that an accessibility factory later reads.
 * TWidgetPaintPause switches updates off for windows as they are added and on again in its
 * destructor, so its lifetime is the length of the pause; WidgetPaintHolder() supplies such pauses
 * to the application.
 */
#include "gui/common/U_WidgetProc.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "gui/views/U_ViewControls.h"
#include "gui/views/U_ViewWidget.h"
#include "model/U_FormView.h"
#include "platform/P_Shell.h"
#include "platform/P_Socket.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPalette>
#include <QStackedWidget>
#include <QWindow>
#include <algorithm>

QWidget* MainWidget() { return App ? qobject_cast<QWidget*>(App->MainWindow.data()) : nullptr; }

void SetFieldColor(QWidget* field, const QColor& color) {
    QPalette p = field->palette();
    // The text colour below follows from this one's grey value: pure yellow (255, 255, 0) gives
    // 215, at least 128, so its text is black.
    p.setColor(QPalette::Base, color);
    // The cue's own text colour: a dark theme's light text would vanish on yellow or white.
    p.setColor(QPalette::Text, qGray(color.rgb()) >= 128 ? QColor(Qt::black) : QColor(Qt::white));
    field->setPalette(p);
}

QColor FieldColor(const QWidget* field) { return field->palette().color(QPalette::Base); }

namespace {
const char* const DecorativeProperty = "nyvoraDecorative";

// A decorative control as assistive tools see it: nothing to read, not shown.
class TDecorativeAccessible : public QAccessibleWidget {
public:
    explicit TDecorativeAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    QString text(QAccessible::Text) const override { return QString(); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

QAccessibleInterface* DecorativeFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    // Returning null for other widgets lets Qt go on to its remaining factories, so ordinary
    // controls keep their usual interface.
    if (w && w->property(DecorativeProperty).toBool()) return new TDecorativeAccessible(w);
    return nullptr;
}
} // namespace

void SetDecorative(QWidget* control) {
    // A static initialiser runs once, so the factory is installed a single time however many
    // controls are marked.
    static const bool installed = [] {
        QAccessible::installFactory(DecorativeFactory);
        return true;
    }();
    (void)installed;
    // Must come before the query below: that query may itself create the interface, and the
    // factory decides by this property.
    control->setProperty(DecorativeProperty, true);
    // An interface made before (by a text change while assistive tools listen) is dropped, so
    // the next question gets the decorative one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(control);
        made && !dynamic_cast<TDecorativeAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

namespace {
bool ValidateInt(QLineEdit* edit, int min, int max, bool even, int& value) {
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    // Both limits are included, and value stays untouched on failure. With 0 to 2000 and even set,
    // " 56 " is trimmed and gives 56, while "57", "2002" and an empty text turn the field yellow.
    if (ok && v >= min && v <= max && (!even || v % 2 == 0)) {
        value = v;
        SetFieldColor(edit, clWhite);
        return true;
    }
    SetFieldColor(edit, clYellow);
    return false;
}
} // namespace

bool ValidateFieldInt(QLineEdit* edit, int min, int max, int& value) {
    return ValidateInt(edit, min, max, false, value);
}

bool ValidateFieldIntEven(QLineEdit* edit, int min, int max, int& value) {
    return ValidateInt(edit, min, max, true, value);
}

bool ValidateFieldIp(QLineEdit* edit, QString& address) {
    const QString text = edit->text();
    const bool ok = ValidIp(text);
    SetFieldColor(edit, ok ? clWhite : clYellow);
    if (ok) address = text;
    return ok;
}

bool ValidateFieldHostIp(QLineEdit* edit, QString& address) {
    const QString text = edit->text();
    // Only text with a colon is tried as IPv6. An empty result means it was not valid, and the
    // text then still has to pass ValidIp.
    const QString ip6 = text.contains(QLatin1Char(':')) ? Sock::CanonicalIp6(text) : QString();
    const bool ok = !ip6.isEmpty() || ValidIp(text);
    SetFieldColor(edit, ok ? clWhite : clYellow);
    if (ok) address = ip6.isEmpty() ? text : ip6;
    return ok;
}

bool ValidateFileExists(QLineEdit* edit) {
    // The text passes if FindExecutable can resolve it, so this is a test for a program, not for
    // any file.
    const bool ok = !Shell::FindExecutable(edit->text()).isEmpty();
    SetFieldColor(edit, ok ? clWhite : clYellow);
    return ok;
}

bool ValidateFieldsDateTime(QComboBox* start, QComboBox* end) {
    // Stays false if the guarded body ends before the comparison.
    bool result = false;
    Guard("TGenProc", "ValidateFieldsDateTime", [&] {
        const auto value = [](const QString& text) {
            return text == QLatin1String("Now") ? Clock::Now() : StrToDateTime(text);
        };
        const TDateTime s = value(start->currentText());
        const TDateTime e = value(end->currentText());
        // The start must lie strictly before the end; equal times fail. Both fields take the same
        // colour, since the fault lies in the pair.
        result = s < e;
        SetFieldColor(start, result ? clWhite : clYellow);
        SetFieldColor(end, result ? clWhite : clYellow);
    });
    return result;
}

int DateTimeListWidth(QComboBox* list, int minimum) {
    int width = minimum;
    Guard("TGenProc", "DateTimeListWidth", [&] {
        const QComboBox::SizeAdjustPolicy policy = list->sizeAdjustPolicy();
        list->clear();
        // Fills the list with 24 samples, two for each month. Day 28 has two digits, and hours 10
        // and 23 stay two digits wide on a 12-hour clock too (10 AM and 11 PM).
        for (int month = 1; month <= 12; ++month)
            for (int hour : {10, 23})
                list->addItem(DateTimeToStr(ToDateTime(QDateTime(QDate(2026, month, 28), QTime(hour, 58, 58)))));
        // Makes sizeHint() measure the widest entry; the list's own policy is put back afterwards.
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        width = std::max(width, list->sizeHint().width());
        list->clear();
        list->setSizeAdjustPolicy(policy);
    });
    return width;
}

void TWidgetPaintPause::Add(QObject* window) {
    QWidget* w = qobject_cast<QWidget*>(window);
    // Skipping a widget whose updates are already off means the destructor turns on just what this
    // pause turned off, so nested pauses do not end each other early.
    if (!w || !w->updatesEnabled()) return;
    w->setUpdatesEnabled(false);
    FPaused.push_back(w);
    // Pushed together with FPaused, as the destructor pairs the two by index.
    FExposed.push_back(w->isWindow() && w->windowHandle() && w->windowHandle()->isExposed());
}

void TWidgetPaintPause::AddModelWindows() {
    if (!App) return;
    Add(MainWidget());
    Add(Views::Area());
    // Pages inside a window paused above already report updates off and are skipped by Add; pages
    // in windows of their own are paused here.
    for (TFormView* v : TFormView::ClassVar().List)
        if (QWidget* w = Views::Widget(v)) Add(w->window());
}

TWidgetPaintPause::~TWidgetPaintPause() {
    // The pointers are QPointers, so a widget deleted during the pause reads as null and is passed
    // over.
    for (const QPointer<QWidget>& w : FPaused)
        if (w) w->setUpdatesEnabled(true);
    // A window that came on screen while painting was held back missed its first paint (the
    // expose came and went): it is painted now rather than at some later change.
    for (size_t i = 0; i < FPaused.size(); ++i) {
        QWidget* w = FPaused[i];
        if (w && !FExposed[i] && w->isWindow() && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed())
            w->repaint();
    }
}

namespace {
// The holder of the application's two model windows: whichever they are at the moment of a hold.
class TWidgetPaintHolder final : public TPaintHolder {
public:
    // The new pause holds nothing yet; its user adds the windows.
    std::unique_ptr<TPaintHold> Hold() override { return std::make_unique<TWidgetPaintPause>(); }
};
} // namespace

TPaintHolder* WidgetPaintHolder() {
    // Lives until the program ends, so callers must not delete it.
    static TWidgetPaintHolder holder;
    return &holder;
}
