// Questions, file choices and numbered messages of a program nobody sits in front of (headless,
// conversion, reports): with no user interface registered each question gets the answer it must
// get unattended, and its text goes to standard error, as the service's journal keeps it. Runs
// without a window system.
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_Error.h"
#include "core/U_File.h"
#include "core/U_FileDialogs.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Standard error (file descriptor 2) goes to a file for the whole test, and that file stands for
// the service manager's journal stream, so the lines carry their journal priorities ("<3>" an
// error, "<4>" a warning, "<6>" information) as they do under the service's unit.
class TStderrJournal {
public:
    void Start() {
        std::fflush(stderr);
        QVERIFY(File.open());
        struct stat st {};
        QCOMPARE(fstat(File.handle(), &st), 0);
        qputenv("JOURNAL_STREAM", QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)));
        Saved = dup(STDERR_FILENO);
        QVERIFY(dup2(File.handle(), STDERR_FILENO) >= 0);
    }
    void Stop() {
        if (Saved < 0) return;
        std::fflush(stderr);
        dup2(Saved, STDERR_FILENO);
        close(Saved);
        Saved = -1;
        qunsetenv("JOURNAL_STREAM");
    }
    // What was written since the last call.
    QByteArray Text() {
        std::fflush(stderr);
        QFile f(File.fileName());
        if (!f.open(QIODevice::ReadOnly)) return "(unreadable)";
        const QByteArray all = f.readAll();
        const QByteArray news = all.mid(Read);
        Read = all.size();
        return news;
    }

private:
    QTemporaryFile File;
    int Saved = -1;
    qsizetype Read = 0;
};

// A model file that has unsaved changes and counts its saves.
class TChangedFile : public TFile {
public:
    int Saves = 0;
    bool HasChanged() override { return true; }
    void Save() override { ++Saves; }
};
} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Err.Start(); }
    void cleanupTestCase() { Err.Stop(); }
    void init();
    void cleanup();
    void unattendedAnswers_data();
    void unattendedAnswers();
    void fileDialogsCancelled_data();
    void fileDialogsCancelled();
    void unsavedModelNotSavedUnasked();
    void numberedMessageOnStandardError();
    void fatalErrorOnStandardError();

private:
    QTemporaryDir Dir;
    TStderrJournal Err;
};

void TestDialogs::init() {
    QVERIFY(!UserInterface());
    QVERIFY(NoInteraction());
    QVERIFY(QDir(Dir.path()).mkpath(QStringLiteral("bin")));
    App = new TApp(Dir.filePath(QStringLiteral("bin")));
    Error = new TError;
    Err.Text();
}

void TestDialogs::cleanup() {
    delete Error;
    Error = nullptr;
    delete App;
    App = nullptr;
}

// Each kind of box answers with its default button, whatever the other buttons are, and its
// title and text (line breaks as blanks) go to standard error.
void TestDialogs::unattendedAnswers_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("question, default no") << int(MsgDlg::Warning) << (MsgDlg::Yes | MsgDlg::No) << int(MsgDlg::No)
                                          << "Warning" << "Are you sure to delete this entire network ?"
                                          << QByteArray("<4>Warning: Are you sure to delete this entire network ?\n");
    QTest::newRow("question, default yes")
        << int(MsgDlg::Warning) << (MsgDlg::Yes | MsgDlg::No) << int(MsgDlg::Yes) << "Warning"
        << "You start discovering a range of 65534 nodes, do you want to continue ?"
        << QByteArray("<4>Warning: You start discovering a range of 65534 nodes, do you want to continue ?\n");
    QTest::newRow("three buttons, default cancel")
        << int(MsgDlg::Question) << (MsgDlg::Yes | MsgDlg::No | MsgDlg::Cancel) << int(MsgDlg::Cancel) << "Nyvora"
        << "Save?" << QByteArray("<6>Nyvora: Save?\n");
    QTest::newRow("information, two lines") << int(MsgDlg::Information) << int(MsgDlg::Ok) << int(MsgDlg::Ok)
                                            << "Information" << "first line\r\nsecond line"
                                            << QByteArray("<6>Information: first line second line\n");
    QTest::newRow("error") << int(MsgDlg::Critical) << int(MsgDlg::Ok) << int(MsgDlg::Ok) << "Nyvora 1.5"
                           << "Nothing could be printed." << QByteArray("<3>Nyvora 1.5: Nothing could be printed.\n");
    QTest::newRow("no button") << int(MsgDlg::NoIcon) << int(MsgDlg::Ok) << int(MsgDlg::NoButton) << "Nyvora" << ""
                               << QByteArray("<6>Nyvora: \n");
}

void TestDialogs::unattendedAnswers() {
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QByteArray, printed);
    const int answer = MessageDlg(nullptr, icon, title, text, buttons, defaultButton);
    QCOMPARE(answer, defaultButton);
    QCOMPARE(Err.Text(), printed);
}

// Open and save dialogs count as cancelled and leave the proposed name alone; they print nothing.
void TestDialogs::fileDialogsCancelled_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("open") << int(TFileDialog::Open);
    QTest::newRow("save as") << int(TFileDialog::SaveAs);
}

void TestDialogs::fileDialogsCancelled() {
    QFETCH(int, kind);
    TFileDialog dialog{TFileDialog::TKind(kind)};
    dialog.Title = QStringLiteral("Open");
    dialog.InitialDir = Dir.path();
    dialog.DefaultExt = QStringLiteral("mdl");
    dialog.FileName = QStringLiteral("proposed.mdl");
    QVERIFY(!dialog.Execute());
    QCOMPARE(dialog.FileName, QStringLiteral("proposed.mdl"));
    QCOMPARE(Err.Text(), QByteArray());
}

// Closing a changed model unattended must neither wait for an answer nor overwrite the file: the
// question's unattended answer is No (the user's default is Yes), and no file dialog opens.
void TestDialogs::unsavedModelNotSavedUnasked() {
    TChangedFile file;
    file.FileName = Dir.filePath(QStringLiteral("model.mdl"));
    QVERIFY(file.DlgClose());
    QCOMPARE(file.Saves, 0);
    QVERIFY(!file.DlgSaveAs());
    QCOMPARE(file.Saves, 0);
    QString chosen = QStringLiteral("unchanged");
    QVERIFY(!file.DlgOpen(chosen));
    QCOMPARE(Err.Text(), QByteArray("<4>Nyvora: Do you want to save this Nyvora model ?\n"));
    QVERIFY(!QFileInfo::exists(file.FileName));
}

// A numbered message keeps its texts for the window layer's error window and goes to standard
// error, once per message; a number without a text of its own repeats the last text.
void TestDialogs::numberedMessageOnStandardError() {
    QSignalSpy shown(Error, &TError::Shown);
    Error->Show(8, QStringLiteral("Model"), QString());
    Error->Show(4, QStringLiteral("10.0.0.300"), QStringLiteral("Ip Address"));
    Error->Show(77, QString(), QString());
    QCOMPARE(Err.Text(), QByteArray("<3>Error Message 8: Model file not available.\n"
                                    "<3>Error Message 4: 10.0.0.300 is a invalid Ip Address It should look like xxx.xxx.xxx.xxx\n"
                                    "<3>Error Message 77: 10.0.0.300 is a invalid Ip Address It should look like xxx.xxx.xxx.xxx\n"));
    QCOMPARE(shown.count(), 3);
    QCOMPARE(Error->Caption, QStringLiteral("Nyvora Error Message"));
    QCOMPARE(Error->GroupTitle, QStringLiteral("Error Message 77"));
    QCOMPARE(Error->Text, QStringLiteral("10.0.0.300 is a invalid Ip Address\r\nIt should look like xxx.xxx.xxx.xxx"));
}

// The fatal error's box: the program's full name as its title, the message between its fixed
// lines, the run stopped.
void TestDialogs::fatalErrorOnStandardError() {
    TAlarms alarms;
    App->State = App->Running;
    alarms.Fatal(QStringLiteral("the log cannot be written"));
    QCOMPARE(Err.Text(), QByteArray("<3>Nyvora 1.5: A fatal error has occurred :  the log cannot be written  Nyvora has stopped.\n"));
    QCOMPARE(App->State, App->Stopped);
}

QTEST_GUILESS_MAIN(TestDialogs)
#include "tst_Dialogs.moc"
