// The window layer's user interface: while it is registered, the lower layers' questions are
// message boxes the user answers, their file choices are file dialogs and their menus pop up; the
// registration goes with the object. The error window follows the numbered messages either way.
#include "gui/common/U_FormError.h"
#include "gui/common/U_UserInterface.h"

#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_FileDialogs.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {
// Runs act once on the first modal window of type T that opens while the watcher lives (the code
// under test waits in that window meanwhile); Found tells whether one opened.
template <class T> class TModalWatcher {
public:
    explicit TModalWatcher(std::function<void(T*)> act) : Act(std::move(act)) {
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] {
            if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
                Timer.stop();
                Found = true;
                Act(w);
            }
        });
        Timer.start();
    }
    bool Found = false;

private:
    std::function<void(T*)> Act;
    QTimer Timer;
};
} // namespace

class TestUserInterface : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void registration();
    void messageBoxAnswered_data();
    void messageBoxAnswered();
    void messageBoxParent();
    void fileDialogChosen_data();
    void fileDialogChosen();
    void menuPopsUp();
    void errorWindowFollowsMessages();

private:
    std::unique_ptr<TestEnv> Env;
    std::unique_ptr<TWidgetUserInterface> Ui;
};

void TestUserInterface::init() {
    Env = std::make_unique<TestEnv>();
    Ui = std::make_unique<TWidgetUserInterface>();
}

void TestUserInterface::cleanup() {
    Ui.reset();
    Env.reset();
}

// The interface is the one asked while it lives; after it has gone nobody is asked, and a box
// again answers by itself with its default button.
void TestUserInterface::registration() {
    QCOMPARE(UserInterface(), static_cast<TUserInterface*>(Ui.get()));
    QVERIFY(!NoInteraction());
    Ui.reset();
    QVERIFY(!UserInterface());
    QVERIFY(NoInteraction());
    TModalWatcher<QMessageBox> watcher([](QMessageBox* box) { box->reject(); });
    QCOMPARE(MessageDlg(nullptr, MsgDlg::Warning, QStringLiteral("Warning"), QStringLiteral("unattended"),
                        MsgDlg::Yes | MsgDlg::No, MsgDlg::No),
             int(MsgDlg::No));
    QTest::qWait(50);
    QVERIFY(!watcher.Found);
    // The last one made is asked; one that is no longer registered leaves the registration alone
    // when it goes.
    auto first = std::make_unique<TWidgetUserInterface>();
    TWidgetUserInterface second;
    QCOMPARE(UserInterface(), static_cast<TUserInterface*>(&second));
    first.reset();
    QCOMPARE(UserInterface(), static_cast<TUserInterface*>(&second));
}

// The box shows the question as asked (title, plain text, icon, buttons, default) and returns
// the button the user pressed, which need not be the default.
void TestUserInterface::messageBoxAnswered_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("pressed");
    QTest::newRow("yes of yes/no, default no") << int(MsgDlg::Warning) << (MsgDlg::Yes | MsgDlg::No) << int(MsgDlg::No)
                                               << int(MsgDlg::Yes);
    QTest::newRow("default pressed") << int(MsgDlg::Warning) << (MsgDlg::Yes | MsgDlg::No) << int(MsgDlg::No)
                                     << int(MsgDlg::No);
    QTest::newRow("cancel of three") << int(MsgDlg::Question) << (MsgDlg::Yes | MsgDlg::No | MsgDlg::Cancel)
                                     << int(MsgDlg::Yes) << int(MsgDlg::Cancel);
    QTest::newRow("ok") << int(MsgDlg::Information) << int(MsgDlg::Ok) << int(MsgDlg::Ok) << int(MsgDlg::Ok);
    QTest::newRow("error") << int(MsgDlg::Critical) << int(MsgDlg::Ok) << int(MsgDlg::Ok) << int(MsgDlg::Ok);
}

void TestUserInterface::messageBoxAnswered() {
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, pressed);
    QString title, text;
    int shownIcon = -1, shownButtons = -1, shownDefault = -1;
    Qt::TextFormat format = Qt::AutoText;
    TModalWatcher<QMessageBox> watcher([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
            shownIcon = box->icon();
            shownButtons = int(box->standardButtons());
            shownDefault = box->defaultButton() ? box->standardButton(box->defaultButton()) : -1;
            box->button(QMessageBox::StandardButton(pressed))->click();
        });
    const QString question = QStringLiteral("<b>Delete</b> the network \"Main\" ?\r\nIt has 3 nodes.");
    const int answer = MessageDlg(nullptr, icon, QStringLiteral("Warning"), question, buttons, defaultButton);
    QVERIFY(watcher.Found);
    QCOMPARE(answer, pressed);
    QCOMPARE(title, QStringLiteral("Warning"));
    QCOMPARE(text, question);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(shownDefault, defaultButton);
}

// A box opens in front of the window that asks, or of the main window when no window asks.
void TestUserInterface::messageBoxParent() {
    QWidget main, dialog;
    App->MainWindow = &main;
    for (QWidget* asking : {static_cast<QWidget*>(nullptr), &dialog}) {
        QWidget* parent = nullptr;
        TModalWatcher<QMessageBox> watcher([&](QMessageBox* box) {
            parent = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(MessageDlg(asking, MsgDlg::Information, QStringLiteral("Nyvora"), QStringLiteral("text"), MsgDlg::Ok,
                            MsgDlg::Ok),
                 int(MsgDlg::Ok));
        QVERIFY(watcher.Found);
        QCOMPARE(parent, asking ? asking : &main);
    }
}

// The dialog is made after the request (kind, title, folder, filters, proposed name); the name
// the user confirms comes back as a full path, with the default extension when it has none;
// cancelling keeps the proposed name.
void TestUserInterface::fileDialogChosen_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("chosen"); // relative to the folder; "" when cancelled
    QTest::newRow("save, extension added") << int(TFileDialog::SaveAs) << "report" << true << "report.txt";
    QTest::newRow("save, own extension kept") << int(TFileDialog::SaveAs) << "report.log" << true << "report.log";
    QTest::newRow("save cancelled") << int(TFileDialog::SaveAs) << "report" << false << "";
    QTest::newRow("open existing") << int(TFileDialog::Open) << "there.txt" << true << "there.txt";
    QTest::newRow("open cancelled") << int(TFileDialog::Open) << "there.txt" << false << "";
}

void TestUserInterface::fileDialogChosen() {
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, chosen);
    const QString folder = Env->HomeDir() + QStringLiteral("Reports");
    QFile there(folder + QStringLiteral("/there.txt"));
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.close();
    QWidget owner;
    owner.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    TFileDialog d{TFileDialog::TKind(kind)};
    d.Title = QStringLiteral("Save the report");
    d.Filter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
    d.DefaultExt = QStringLiteral("txt");
    d.InitialDir = folder;
    d.FileName = QStringLiteral("proposed.txt");
    d.Owner = &owner;
    QString title, shownDir;
    QStringList filters;
    bool save = false, onTop = false, proposedShown = false;
    QWidget* parent = nullptr;
    TModalWatcher<QFileDialog> watcher([&](QFileDialog* dlg) {
            title = dlg->windowTitle();
            shownDir = dlg->directory().absolutePath();
            filters = dlg->nameFilters();
            save = dlg->acceptMode() == QFileDialog::AcceptSave;
            onTop = dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            parent = dlg->parentWidget();
            // The dialog shows the proposed name once its folder is read; the user types after that.
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            proposedShown = edit && QTest::qWaitFor([edit] { return edit->text() == QLatin1String("proposed.txt"); }, 5000);
            if (!accept || !edit) {
                dlg->reject();
                return;
            }
            // Typed into the name field (an existing file by its path: the dialog checks it before
            // it accepts).
            edit->setText(kind == TFileDialog::Open ? folder + QLatin1Char('/') + typed : typed);
            static_cast<QDialog*>(dlg)->accept(); // the dialog's own accept, as its Save button
        });
    QCOMPARE(d.Execute(), !chosen.isEmpty());
    QVERIFY(watcher.Found);
    QCOMPARE(title, QStringLiteral("Save the report"));
    QCOMPARE(shownDir, QDir(folder).absolutePath());
    QCOMPARE(filters, QStringList({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")}));
    QCOMPARE(save, kind == TFileDialog::SaveAs);
    QVERIFY(onTop);
    QVERIFY(proposedShown);
    QCOMPARE(parent, &owner);
    QCOMPARE(QFileInfo(d.FileName).absoluteFilePath(),
             chosen.isEmpty() ? QFileInfo(QStringLiteral("proposed.txt")).absoluteFilePath()
                              : QFileInfo(folder + QLatin1Char('/') + chosen).absoluteFilePath());
}

// A pop-up menu opens at the point asked and does not wait; without the interface it is only
// recorded.
void TestUserInterface::menuPopsUp() {
    QMenu menu;
    menu.addAction(QStringLiteral("Properties"));
    LastPopupMenu = nullptr;
    PopupMenu(&menu, 40, 30);
    QCOMPARE(LastPopupMenu, &menu);
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(menu.pos(), QPoint(40, 30));
    menu.hide();
    Ui.reset();
    PopupMenu(&menu, 50, 60);
    QCOMPARE(LastPopupMenu, &menu);
    QCoreApplication::processEvents();
    QVERIFY(!menu.isVisible());
}

// The error window shows each numbered message as it comes, with its caption and number, and
// keeps out of the way of the work (it does not wait).
void TestUserInterface::errorWindowFollowsMessages() {
    QVERIFY(FormError);
    FormError->hide();
    Error->Show(5, QString(), QString());
    QVERIFY(FormError->isVisible());
    QVERIFY(!FormError->isModal());
    QCOMPARE(FormError->windowTitle(), QStringLiteral("Nyvora Error Message"));
    QCOMPARE(FormError->GB_Error->title(), QStringLiteral("Error Message 5"));
    QCOMPARE(FormError->L_Error->text(), QStringLiteral("Duplicate Ip Address."));
    QTest::mouseClick(FormError->B_Ok, Qt::LeftButton);
    QVERIFY(!FormError->isVisible());
    // A window made for another message source follows that one only.
    TError other;
    TFormError window(nullptr, &other);
    other.Show(8, QStringLiteral("Model"), QString());
    QVERIFY(window.isVisible());
    QCOMPARE(window.L_Error->text(), QStringLiteral("Model file not available."));
    QVERIFY(!FormError->isVisible());
}

QTEST_MAIN(TestUserInterface)
#include "tst_UserInterface.moc"
