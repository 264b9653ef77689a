/*
 * Checks how alarm and bug lines are worded, limited, shown in their panels and echoed to standard
 * output, and how numbered error messages reach a window. A test builds its own TestEnv, feeds the
 * global Alarms, Bugs or Error, and reads the result back as list lines, widget text, button state
 * or signals from AppEvents(). The panels may follow the lists with a delay, so the event loop
 * gets a turn before their text is compared. The journal test instead starts this same executable
 * as a child process and reads the file that received its output.
 */
#include "core/U_AppEvents.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "gui/common/U_FormError.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "gui/panels/U_AlarmsPanel.h"
#include "platform/P_Clock.h"
#include "support/TestEnv.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QDateTime>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextLayout>
#include <QAccessible>
#include <QtTest>
#include <sys/stat.h>

namespace {
// What assistive tools read as a control's name.
QString AccessibleName(QWidget* w) {
    // The interface belongs to Qt's accessibility cache, so it isn't deleted here. A widget
    // without an interface gives "(none)", which stays distinct from one whose name is empty.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    return i ? i->text(QAccessible::Name) : QStringLiteral("(none)");
}
} // namespace

// There is no init() or cleanup() and there are no fields: what a test changes outside its
// TestEnv, such as the clock source or EchoLines, it has to put back itself. A slot ending in
// _data supplies the rows for the slot of the same name without that ending.
class TestAlarms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limitKeepsNoticeAndNewest();
    void widgetShowsThePanelLines();
    void panelsHaveNames();
    void infoLineHasDateAndMessage();
    void tabSeparatedFieldsApart();
    void addBugTextAndSwitch();
    void guardReportsAndReturns();
    void numberedMessages_data();
    void numberedMessages();
    void unknownNumberKeepsLabel();
    void fatalStopsMonitoring();
    void journalPriorities_data();
    void journalPriorities();
};

void TestAlarms::limitKeepsNoticeAndNewest() {
    TestEnv env;
    for (int i = 1; i <= 201; ++i) Alarms->Info(QStringLiteral("line %1").arg(i));
    QCOMPARE(Alarms->LineCount(), 201);
    Alarms->Info(QStringLiteral("line 202"));
    const QStringList lines = Alarms->Lines();
    QCOMPARE(lines.size(), 102);
    QCOMPARE(Alarms->LineCount(), 102);
    QCOMPARE(lines.first(), QStringLiteral("All previous lines have been deleted, because the maximum number of "
                                           "lines (200) has been exceeded"));
    QVERIFY(lines.at(1).endsWith(QStringLiteral(": line 102")));
    QVERIFY(lines.last().endsWith(QStringLiteral(": line 202")));
    // The panel keeps working past the first cut.
    for (int i = 203; i <= 400; ++i) Alarms->Info(QStringLiteral("line %1").arg(i));
    // A second cut must have happened by now: 102 entries plus the 198 added since would make 300.
    QVERIFY(Alarms->LineCount() <= 201);
    QCOMPARE(Alarms->Lines().size(), Alarms->LineCount());
    QVERIFY(Alarms->Lines().last().endsWith(QStringLiteral(": line 400")));
}

void TestAlarms::panelsHaveNames() {
    TestEnv env;
    env.Owner->show();
    QCOMPARE(AccessibleName(env.AlarmsPanel), QStringLiteral("Alarms"));
    QCOMPARE(AccessibleName(env.BugsPanel), QStringLiteral("Bugs"));
}

// Covers three situations: a line added before the window is shown, a burst while the panel is in
// front, and a line added while another panel covers it.
void TestAlarms::widgetShowsThePanelLines() {
    TestEnv env;
    Alarms->Info(QStringLiteral("before the panel is shown"));
    env.Owner->show();
    env.BottomPanel->setCurrentWidget(env.AlarmsPanel);
    QTRY_COMPARE(env.AlarmsPanel->toPlainText(), Alarms->Lines().join(QLatin1Char('\n')));
    // Together with the first line this makes 251 entries, so the list is cut on the way and the
    // widget has to drop its old text too, not just append.
    for (int i = 0; i < 250; ++i) Alarms->Info(QStringLiteral("line %1").arg(i));
    QCoreApplication::processEvents();
    QCOMPARE(env.AlarmsPanel->toPlainText(), Alarms->Lines().join(QLatin1Char('\n')));
    // One text block per list line: a block too many or too few would show that the widget and the
    // list had drifted apart.
    QCOMPARE(env.AlarmsPanel->document()->blockCount(), Alarms->LineCount());
    // A hidden panel catches up when it comes to the front.
    Bugs->Activate();
    Alarms->Info(QStringLiteral("while hidden"));
    Alarms->Activate();
    QCoreApplication::processEvents();
    QVERIFY(env.AlarmsPanel->toPlainText().endsWith(QStringLiteral(": while hidden")));
}

void TestAlarms::tabSeparatedFieldsApart() {
    TestEnv env;
    // The clock stands still so that the date computed for prefix below is the very one Info()
    // puts before the text. The guard puts the real clock back even when a failed check leaves the
    // function early.
    Clock::SetNowSource([] { return QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0)); });
    const auto restore = qScopeGuard([] { Clock::SetNowSource(nullptr); });
    env.Owner->resize(900, 200);
    env.Owner->show();
    env.BottomPanel->resize(900, 200);
    Alarms->Activate();
    // A field that ends a hair before a tab stop: the worst case for a tab.
    const QString prefix = DateTimeToStr(Clock::Now()) + QStringLiteral(": ");
    const QFontMetricsF fm(env.AlarmsPanel->font());
    const qreal stop = env.AlarmsPanel->document()->defaultTextOption().tabStopDistance();
    const qreal blank = fm.horizontalAdvance(QLatin1Char(' '));
    QString field;
    // Widths depend on the font, so a fitting field is searched for, not written down. Mixing two
    // narrow letters in varying numbers gives many slightly different widths to try.
    for (int is = 0; is < 200 && field.isEmpty(); ++is)
        for (int ls = 0; ls < 40; ++ls) {
            const QString f = QString(is, u'i') + QString(ls, u'l');
            const qreal end = fm.horizontalAdvance(prefix + f);
            // Distance from the end of the text to the next tab stop. With stops every 80 and an
            // end at 238.5, the next stop is 3 * 80 = 240 and 1.5 remains; with a blank of 4 that
            // is below 2 and the field is taken. An end exactly on a stop gives 0 and is passed
            // over.
            const qreal toStop = stop * std::ceil(end / stop) - end;
            if (toStop > 0 && toStop < blank / 2) {
                field = f;
                break;
            }
        }
    QVERIFY(!field.isEmpty());
    const QString text = field + QStringLiteral("\tNext");
    Alarms->Info(text);
    QCOMPARE(Alarms->Lines().last(), prefix + text); // the panel's line keeps its tab
    // Only the end of the text is awaited, because what the widget puts between the two fields may
    // differ from the tab kept in the list.
    QTRY_VERIFY(env.AlarmsPanel->document()->lastBlock().text().endsWith(QStringLiteral("Next")));
    const QTextBlock b = env.AlarmsPanel->document()->lastBlock();
    const QString shown = b.text();
    // Up to this position the shown text equals prefix + field. The start of "Next" is looked up
    // instead, since the width of the separator in characters is left open.
    const int fieldEnd = int(prefix.size() + field.size());
    const int next = int(shown.lastIndexOf(QStringLiteral("Next")));
    const QTextLine line = b.layout()->lineForTextPosition(next);
    QVERIFY(line.isValid());
    // The visible distance in pixels between the end of the field and the start of "Next". A bare
    // tab would give only the toStop found above, less than half a blank.
    const qreal gap = line.cursorToX(next) - line.cursorToX(fieldEnd);
    QVERIFY2(gap >= blank, qPrintable(QStringLiteral("gap %1, blank %2").arg(gap).arg(blank)));
}

void TestAlarms::infoLineHasDateAndMessage() {
    TestEnv env;
    const QDateTime fixed(QDate(2026, 12, 22), QTime(14, 5, 9));
    Clock::SetNowSource([fixed] { return fixed; });
    Alarms->Info(QStringLiteral("TCPClient: Connection requested, ignored"));
    // Reset before the comparison, because a failing QCOMPARE returns at once and would leave the
    // clock fixed for the tests that follow.
    Clock::SetNowSource(nullptr);
    const QString expected = DateTimeToStr(ToDateTime(fixed)) + QStringLiteral(": TCPClient: Connection requested, ignored");
    QCOMPARE(env.AlarmLines(), QStringList{expected});
}

// A bug must be noticed without pulling the user away from the panel in front: the Bugs button
// turns bold, and showing the Bugs panel clears that mark.
void TestAlarms::addBugTextAndSwitch() {
    TestEnv env;
    QCOMPARE(Bugs->Lines().first(), QStringLiteral("Nyvora run-time application errors (programming bugs) are trapped "
                                                   "as much as possible and listed here. This panel should remain empty."));
    QRadioButton rb(QStringLiteral("Bugs"));
    env.BugsPanel->RB_Bugs = &rb;
    Alarms->Activate();
    QCOMPARE(env.BottomPanel->currentWidget(), static_cast<QWidget*>(env.AlarmsPanel));
    bool othersDeactivated = false;
    {
        // The connection ends with watcher at the close of this block, so othersDeactivated
        // records only what AddBug itself sends, not the later Activate() calls.
        QObject watcher;
        QObject::connect(AppEvents(), &TAppEvents::PanelActivated, &watcher, [&] { othersDeactivated = true; });
        Bugs->AddBug(QStringLiteral("TNode"), QStringLiteral("Destroy 1 "), QStringLiteral("router"));
    }
    // The space before the full stop comes from the method argument "Destroy 1 ", which is passed
    // on untrimmed. BugLines() leaves out the fixed first line checked above.
    QCOMPARE(env.BugLines(),
             QStringList{QStringLiteral("Nyvora application error in class: TNode. Method:  Destroy 1 . Error: router")});
    // The panel in front stays; the Bugs button is marked until the Bugs panel is shown.
    QCOMPARE(env.BottomPanel->currentWidget(), static_cast<QWidget*>(env.AlarmsPanel));
    QVERIFY(!rb.isChecked());
    QVERIFY(!othersDeactivated);
    QVERIFY(rb.font().bold());
    Bugs->Activate();
    QCOMPARE(env.BottomPanel->currentWidget(), static_cast<QWidget*>(env.BugsPanel));
    QVERIFY(!rb.font().bold());
    // A bug that comes while the panel is in front needs no mark.
    Bugs->AddBug(QStringLiteral("TNode"), QStringLiteral("Destroy 2 "), QStringLiteral("switch"));
    QVERIFY(!rb.font().bold());
    // rb was declared after env and is destroyed before it, so the panel has to let go of the
    // button first.
    env.BugsPanel->RB_Bugs = nullptr;
}

// Guard() returns true when the function ran to its end and false when an exception cut it short.
// The exception goes no further than Guard() and becomes one bug line; a clean run adds none.
void TestAlarms::guardReportsAndReturns() {
    TestEnv env;
    int after = 0;
    const bool ok = Guard("TSegment", "StartDiscover", [&] {
        // Raise() throws, so the assignment after it must not run and after keeps its 0.
        Raise(QStringLiteral("cannot create receiving socket"));
        after = 1;
    });
    QVERIFY(!ok);
    QCOMPARE(after, 0);
    QVERIFY(Guard("TSegment", "Draww", [&] { after = 2; }));
    QCOMPARE(after, 2);
    // Exceptions from the standard library are caught as well, with what() as the error text.
    Guard("TModel", "Close", [] { throw std::runtime_error("std failure"); });
    QCOMPARE(env.BugLines(),
             (QStringList{QStringLiteral("Nyvora application error in class: TSegment. Method:  StartDiscover. Error: "
                                         "cannot create receiving socket"),
                          QStringLiteral("Nyvora application error in class: TModel. Method:  Close. Error: std failure")}));
}

// Each row gives the arguments for Error->Show() and the complete label text expected. Qt Test
// stores a plain string literal in a row as a QString, which fits the column types.
void TestAlarms::numberedMessages_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "" << "" << "Timeout value should be less then Interval value.";
    QTest::newRow("2") << 2 << "/var/Nyvora.log" << ""
                       << "LogFile /var/Nyvora.log cannot be created, probably the path does not exist.";
    QTest::newRow("3") << 3 << "" << ""
                       << "The data in the logfile is not consistent. All inconsistent entries will be considered as "
                          "Unknown.";
    // Both arguments appear in this text: data is the rejected value and subject names the kind of
    // value. The line break is a carriage return plus line feed, and the comparison is exact.
    QTest::newRow("4") << 4 << "10.0.0" << "Netmask" << "10.0.0 is a invalid Netmask\r\nIt should look like xxx.xxx.xxx.xxx";
    QTest::newRow("5") << 5 << "" << "" << "Duplicate Ip Address.";
    QTest::newRow("6") << 6 << "Model" << "a.mdl" << "a.mdl is not a proper Nyvora Model file or is corrupt.";
    QTest::newRow("7") << 7 << "" << "" << "Start Date should be less or equal then End Date.";
    QTest::newRow("8") << 8 << "Model" << "" << "Model file not available.";
    QTest::newRow("9") << 9 << "" << ""
                       << "You try to discover nearly all nodes on the Internet, please choose another netmask";
    QTest::newRow("10") << 10 << "/x" << "" << "Directory /x does not exist.";
    QTest::newRow("101") << 101 << "/b/" << ""
                         << "Templates directory /b/does not exist. All Node Icons have been set to default";
    QTest::newRow("102") << 102 << "80" << ""
                         << "Cannot use port number 80 as the HTTP service port. Port is probably in use by another "
                            "application. You may change the port number in Options | Model Properties | Http.";
    QTest::newRow("103") << 103 << "/b/" << "" << "Templates directory /b/is empty. All Node Icons have been set to default";
}

void TestAlarms::numberedMessages() {
    QFETCH(int, number);
    QFETCH(QString, data);
    QFETCH(QString, subject);
    QFETCH(QString, text);
    TestEnv env;
    // Show() has to return with the window still open, as the checks on visibility and modality
    // below require; a call that waited for the user would hang the test here.
    Error->Show(number, data, subject);
    QCOMPARE(FormError->L_Error->text(), text);
    QCOMPARE(FormError->GB_Error->title(), QStringLiteral("Error Message ") + QString::number(number));
    QCOMPARE(FormError->windowTitle(), QStringLiteral("Nyvora Error Message"));
    QVERIFY(FormError->isVisible());
    QVERIFY(!FormError->isModal());
}

// 42 has no text of its own. The title still takes the new number, while the label keeps the
// sentence from the earlier message 5 and "x" and "y" appear nowhere.
void TestAlarms::unknownNumberKeepsLabel() {
    TestEnv env;
    Error->Show(5, QString(), QString());
    Error->Show(42, QStringLiteral("x"), QStringLiteral("y"));
    QCOMPARE(FormError->L_Error->text(), QStringLiteral("Duplicate Ip Address."));
    QCOMPARE(FormError->GB_Error->title(), QStringLiteral("Error Message 42"));
}

void TestAlarms::fatalStopsMonitoring() {
    TestEnv env;
    // The state is set directly, so no monitoring really starts. Fatal() must both change it to
    // Stopped and send the Stopped signal exactly once.
    App->State = App->Running;
    int stops = 0;
    QObject watcher;
    QObject::connect(AppEvents(), &TAppEvents::Stopped, &watcher, [&] { ++stops; });
    Bugs->Fatal(QStringLiteral("errorFD_READ"));
    QCOMPARE(App->State, App->Stopped);
    QCOMPARE(stops, 1);
}

// JOURNAL_STREAM holds device and inode as decimal numbers joined by a colon. Only an exact match
// with the output file may switch the prefixes on. For inode 2345 the second row gives 12345,
// another file, and the last gives 2345x, which must be refused and not read as 2345.
void TestAlarms::journalPriorities_data() {
    QTest::addColumn<QString>("journalStream"); // %1 and %2: the output file's device and inode
    QTest::addColumn<bool>("prefixed");
    QTest::newRow("output is the journal") << QStringLiteral("%1:%2") << true;
    QTest::newRow("output redirected elsewhere") << QStringLiteral("%1:1%2") << false;
    QTest::newRow("no number") << QStringLiteral("%1:") << false;
    QTest::newRow("trailing text") << QStringLiteral("%1:%2x") << false;
}

void TestAlarms::journalPriorities() {
    // The variable is set only for the process started further down, so this branch keeps the
    // child from starting children of its own. The row's values aren't needed here, since the
    // child learns of the row through JOURNAL_STREAM alone.
    if (qEnvironmentVariableIsSet("NYVORA_JOURNAL_CHILD")) {
        // The child run: each kind of line once, printed as a program without a display prints it.
        TestEnv env;
        TRootAlarms::EchoLines = true;
        const auto quiet = qScopeGuard([] { TRootAlarms::EchoLines = false; });
        Alarms->Info(QStringLiteral("an info line"));
        // The second argument is the priority: this line is expected with <7>, while the call
        // above without it gets <6>.
        Alarms->Info(QStringLiteral("a request line"), 7);
        // The flag marks a change for the worse and gives <4>; without it, or with false, the line
        // gets <5>.
        Alarms->AddStatusLine(QStringLiteral("0 alarm\tStatus changed from UP to DOWN"), true);
        Alarms->AddStatusLine(QStringLiteral("1 alarm\tStatus changed from DOWN to UP"));
        TAlarms::EchoStatusChange(QStringLiteral("change\tStatus changed from UNKNOWN to DOWN"), true);
        TAlarms::EchoStatusChange(QStringLiteral("change\tStatus changed from UNKNOWN to UP"), false);
        Bugs->AddBug(QStringLiteral("TSome"), QStringLiteral("Method"), QStringLiteral("went wrong"));
        return;
    }
    QFETCH(QString, journalStream);
    QFETCH(bool, prefixed);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("journal"));
    // The file must exist before stat() can tell its inode. The child's output later truncates
    // this same file and doesn't replace it, so the numbers stay right.
    QFile(out).open(QIODevice::WriteOnly);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(out).constData(), &st) == 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NYVORA_JOURNAL_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("JOURNAL_STREAM"), journalStream.replace(QStringLiteral("%1"), QString::number(quint64(st.st_dev)))
                                                     .replace(QStringLiteral("%2"), QString::number(quint64(st.st_ino))));
    p.setProcessEnvironment(env);
    // Standard output and error on the one stream, as the service manager connects them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(out);
    // Naming the function and the row makes the child run just this one case.
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("journalPriorities:") + QString::fromLatin1(QTest::currentDataTag())});
    QVERIFY(p.waitForFinished(60000));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // A failed check in the child gives a non-zero exit code, so its failures surface here
    // together with its whole output.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, text.constData());
    const QList<QByteArray> lines = text.split('\n');
    // Looks for one line among the child's output, which also holds Qt Test's own lines. With
    // whole set, the text after the prefix must equal rest; otherwise it must end in rest and
    // start with a digit, the beginning of the date. In rows without prefixes start is empty, and
    // a line that still carried "<6>" would fail on its first character.
    const auto has = [&](const char* prefix, const QByteArray& rest, bool whole) {
        const QByteArray start = prefixed ? QByteArray(prefix) : QByteArray();
        for (const QByteArray& l : lines) {
            if (!l.startsWith(start)) continue;
            const QByteArray after = l.mid(start.size());
            if (whole ? after == rest : (after.endsWith(rest) && after.at(0) >= '0' && after.at(0) <= '9')) return true;
        }
        return false;
    };
    QVERIFY2(has("<6>", ": an info line", false), text.constData());
    QVERIFY2(has("<7>", ": a request line", false), text.constData());
    QVERIFY2(has("<4>", "0 alarm\tStatus changed from UP to DOWN", true), text.constData());
    QVERIFY2(has("<5>", "1 alarm\tStatus changed from DOWN to UP", true), text.constData());
    QVERIFY2(has("<4>", "change\tStatus changed from UNKNOWN to DOWN", true), text.constData());
    QVERIFY2(has("<5>", "change\tStatus changed from UNKNOWN to UP", true), text.constData());
    QVERIFY2(has("<3>", "Nyvora application error in class: TSome. Method:  Method. Error: went wrong", true),
             text.constData());
    // Covers the complete output: in the rows without prefixes not a single "<" may appear, not
    // even in a line that isn't checked above.
    QCOMPARE(text.contains("<"), prefixed);
}

// The generated main() also handles the function:row argument with which the journal test starts
// its child.
QTEST_MAIN(TestAlarms)
#include "tst_Alarms.moc"
