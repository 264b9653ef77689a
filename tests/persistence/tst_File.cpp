// The sectioned-file reader, the header check and the File commands with answered dialogs.
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "gui/common/U_FormError.h"
#include "core/U_Guard.h"
#include "core/U_File.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QtTest>
#include <sys/stat.h>

namespace {
// A failing QVERIFY leaves only this helper: the failure is recorded, but the calling test carries
// on. The file is closed when f goes out of scope, so the bytes are on disk once the call returns.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The text "<missing>" keeps a file that cannot be opened apart from an empty one.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file type whose commands can be watched: Save writes one line, and can be told to fail
// half-way.
class TProbeFile : public TFile {
public:
    TProbeFile() {
        FileType = QStringLiteral("Model");
        // The reader ends a section at one of these names: "[nodes]" matches in the tests below,
        // while "[Node]" is taken as an ordinary field.
        SectionHeaders = {QStringLiteral("[Properties]"), QStringLiteral("[Nodes]")};
    }
    // Handed out by HasChanged. A test sets it to make the model look edited, and a completed Save
    // clears it.
    bool Changed = false;
    QString Version = QStringLiteral("1.5");
    // Makes Save raise an error after its first record, when some output is already written but
    // the file is not closed.
    bool FailHalfway = false;
    int Lines = 0; // records of 50 bytes after the first
    // Saves counts attempts, including failed ones, because it is raised before anything can go
    // wrong. The number also ends up in the saved file, which tells a test which attempt wrote it.
    int Saves = 0, Reads = 0, Captions = 0, Closes = 0;
    // The file name as it stood when ReadFile was called, which shows that the name is set before
    // the reading starts.
    QString ReadName;

    // The body runs inside Guard, so an error raised in it becomes a bug line and does not leave
    // the method. The steps after the error are skipped; Changed therefore stays true after a
    // failure and the model still counts as unsaved.
    void Save() override {
        Guard("TProbeFile", "Save", [&] {
            ++Saves;
            TextFile.Rewrite();
            WriteSectionHeader(QStringLiteral("[Properties]"));
            WriteRecord({QStringLiteral("saved"), QString::number(Saves)});
            if (FailHalfway) Raise(QStringLiteral("disk full"));
            // Each record is six digits, a TAB, 42 letters and CR LF, 51 bytes in the file. The
            // disk space test calculates its expected size from that.
            for (int i = 0; i < Lines; ++i) WriteRecord({QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), QString(42, 'x')});
            TextFile.Close();
            Changed = false;
        });
    }
    void ReadFile() override {
        ++Reads;
        ReadName = FileName;
    }
    void UpdateCaption() override { ++Captions; }
    bool HasChanged() override { return Changed; }
    QString GetFileVersion() const override { return Version; }
    // Clears the name as closing a real model would, so DlgOpen has to set the new name after this
    // call and not before.
    void CloseModel() override {
        ++Closes;
        FileName.clear();
    }
};

// Builds the start of a model file up to its second section. The three arguments are the values
// the header check judges, so a row can spoil one and leave the others right.
QByteArray Header(const char* app, const char* version, const char* type) {
    return QByteArray("[Properties]\r\nApplication=") + app + "\r\nVersion=" + version + "\r\nFileType=" + type +
           "\r\nInterval=60000\r\n[Nodes]\r\n";
}
} // namespace

// Drives TFile through the probe class above: first the field reader and writer, then the header
// check, then the commands that open, save and close. Dialogs are answered by the hooks
// FileDlgAnswer and MessageDlgAnswer, which a test sets before calling a command. Results are read
// from the probe's counters, the files on disk, the error form and the bug lines collected by
// TestEnv. Each test and each data row gets a new environment, so the counts of bug lines start
// afresh.
class tst_File : public QObject {
    Q_OBJECT
private slots:
    void init() { Env = std::make_unique<TestEnv>(); }
    // The answer hooks hold lambdas that refer to local variables of the finished test. They must
    // be cleared before anything can call them again.
    void cleanup() {
        FileDlgAnswer = nullptr;
        MessageDlgAnswer = nullptr;
        Env.reset();
    }

    void reader_data();
    void reader();
    void decodesUtf8AndWindows1252();
    void writerRoundTrip();
    void valid_data();
    void valid();
    void dlgClose_data();
    void dlgClose();
    void failedSaveKeepsOldFile();
    void saveOnANearlyFullDisk_data();
    void saveOnANearlyFullDisk();
    void dlgOpenClosesThenReads();
    void autoLoad();
    void saveModes_data();
    void saveModes();

private:
    std::unique_ptr<TestEnv> Env;
};

// ops: t read_text, l read_line, i read_int, b Read_Bool, e EndOfSection, n EndOfLine.
void tst_File::reader_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QStringList>("expected");
    // The number of bug lines the row must produce. A bad number is reported and read as 0; it
    // does not stop the reader.
    QTest::addColumn<int>("bugs");
    // EndOfLine speaks of the field waiting to be read, not of the one just returned: after A it
    // is already set, because B is the last field of its line.
    QTest::newRow("two lines, end of line flags") << QByteArray("A\tB\r\nC\r\nD\tE\r\n") << "ntntnt"
                                                  << QStringList{"L0", "A", "L1", "B", "L1", "C"} << 0;
    QTest::newRow("int then rest of line") << QByteArray("1\tx\ty\r\nz\tw\r\n") << "ilt"
                                           << QStringList{"1", "x\ty", "z"} << 0;
    QTest::newRow("empty line") << QByteArray("\r\nZ\tY\r\n") << "lt" << QStringList{"", "Z"} << 0;
    QTest::newRow("header ignores case") << QByteArray("[nodes]\tq\r\n") << "e" << QStringList{"S1"} << 0;
    QTest::newRow("ordinary field is no end") << QByteArray("[Node]\tq\r\n") << "e" << QStringList{"S0"} << 0;
    // A field that is no number gives 0 and one bug line but is not consumed. The next read_text
    // still returns x, and the read_int after it gets 5.
    QTest::newRow("bad int stays ahead") << QByteArray("x\t5\r\nq\tq\r\n") << "iti"
                                         << QStringList{"0", "x", "5"} << 1;
    // A sign is accepted on either side of zero, and Read_Bool takes a number other than 0 as
    // true, so the 7 reads as 1.
    QTest::newRow("signs") << QByteArray("-12\t+3\t0\t1\t7\r\nq\tq\r\n") << "iibbb"
                           << QStringList{"-12", "3", "0", "1", "1"} << 0;
    QTest::newRow("empty is no int") << QByteArray("\t4\r\nq\tq\r\n") << "iti" << QStringList{"0", "", "4"} << 1;
    // The value has digits only but exceeds a 32-bit int. It is treated like a word: 0, one bug
    // line, and the text stays for the next read.
    QTest::newRow("int out of range") << QByteArray("99999999999\t4\r\nq\tq\r\n") << "it"
                                      << QStringList{"0", "99999999999"} << 1;
    // Without a closing CR LF the last field already counts as the end of the section while it is
    // waiting. It can still be read afterwards.
    QTest::newRow("last line without CR LF") << QByteArray("A\tB") << "tet" << QStringList{"A", "S1", "B"} << 0;
    QTest::newRow("single-field last line is the end") << QByteArray("A\tB\r\nC") << "ttet"
                                                       << QStringList{"A", "B", "S1", "C"} << 0;
    // Reading beyond the end gives empty text and no bug line, so a loop that relies on errors to
    // stop would not stop.
    QTest::newRow("read past the end") << QByteArray("A\r\n") << "ett" << QStringList{"S1", "A", ""} << 0;
    QTest::newRow("empty file") << QByteArray() << "etl" << QStringList{"S1", "", ""} << 0;
    QTest::newRow("TAB at the very end") << QByteArray("A\t") << "lt" << QStringList{"A\t", ""} << 0;
    QTest::newRow("line of TABs") << QByteArray("\t\t\r\nx\ty\r\n") << "lt" << QStringList{"\t\t", "x"} << 0;
    QTest::newRow("bool of a word") << QByteArray("yes\t1\r\nq\tq\r\n") << "bt" << QStringList{"0", "yes"} << 1;
}

void tst_File::reader() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ops);
    QFETCH(QStringList, expected);
    QFETCH(int, bugs);
    const QString path = Env->HomeDir() + QStringLiteral("r.txt");
    WriteBytes(path, bytes);
    TProbeFile f;
    f.TextFile.Assign(path);
    f.TextFile.Reset();
    // The reader works one field ahead. Without this first call after Reset there would be no
    // waiting field for EndOfSection and EndOfLine to judge.
    f.ReadAhead();
    QStringList got;
    QString s;
    for (QChar op : ops) {
        switch (op.toLatin1()) {
        // The comma joins the read and the append into one statement, so the break still ends the
        // case.
        case 't': f.read_text(s), got << s; break;
        case 'l': f.read_line(s), got << s; break;
        case 'i': got << QString::number(f.read_int()); break;
        case 'b': got << QString::number(int(f.Read_Bool())); break;
        case 'e': got << (f.EndOfSection() ? "S1" : "S0"); break;
        case 'n': got << (f.EndOfLine ? "L1" : "L0"); break;
        }
    }
    QCOMPARE(got, expected);
    QCOMPARE(Env->BugLines().size(), bugs);
    // The bug line must name the method that met the bad field; either of the two is accepted,
    // since the rows do not say which one it was.
    if (bugs) QVERIFY(Env->BugLines().first().contains("Method:  read_int") || Env->BugLines().first().contains("Read_Bool"));
}

void tst_File::decodesUtf8AndWindows1252() {
    // UTF-8 as written now; a single byte that cannot start UTF-8 is the older files' code page.
    QCOMPARE(DecodeFileText(QByteArray("\xc3\xa9t\xc3\xa9 \xe2\x82\xac")), QString::fromUtf8("été €"));
    QCOMPARE(DecodeFileText(QByteArray("caf\xe9 \x80 \x96x")), QString::fromUtf8("café € –x"));
    // A valid pair followed by a lone byte: the choice between the encodings is made sequence by
    // sequence, not once for the whole text.
    QCOMPARE(DecodeFileText(QByteArray("\xc3\xa9\xe9")), QString::fromUtf8("éé"));
    // An overlong form, a truncated sequence and an encoded surrogate are not UTF-8.
    QCOMPARE(DecodeFileText(QByteArray("\xc0\xaf")), QString::fromUtf8("À¯"));
    // The first two bytes of a three-byte sequence with nothing after them. Each byte is read in
    // the code page on its own, so no byte is dropped.
    QCOMPARE(DecodeFileText(QByteArray("\xe2\x82")), QString::fromUtf8("â‚"));
    // The bytes c2 a0 in the expected text are a no-break space, which is what a0 means in the
    // code page.
    QCOMPARE(DecodeFileText(QByteArray("\xed\xa0\x80")), QString::fromUtf8("í\xc2\xa0€"));
    QCOMPARE(DecodeFileText(QByteArray("\xf0\x9f\x98\x80")), QString::fromUtf8("😀"));
}

void tst_File::writerRoundTrip() {
    const QString path = Env->HomeDir() + QStringLiteral("w.txt");
    TProbeFile f;
    f.TextFile.Assign(path);
    f.TextFile.Rewrite();
    f.WriteSectionHeader(QStringLiteral("[Properties]"));
    // A TAB or a line break inside a value would split the record. Each such character becomes one
    // space, so CR LF turns into two.
    f.WriteRecord({QStringLiteral("a\tb"), QStringLiteral("line\r\nbreak"), QString::fromUtf8("é😀")});
    // With true the last field keeps its TAB, as the bytes below show. Such a field has to be read
    // back with read_line, because read_text would stop at the TAB.
    f.WriteRecord({QStringLiteral("7"), QStringLiteral("free\ttext")}, true);
    f.TextFile.Close();
    QCOMPARE(ReadBytes(path), QByteArray("[Properties]\r\na b\tline  break\t\xc3\xa9\xf0\x9f\x98\x80\r\n7\tfree\ttext\r\n"));
    // The path assigned before writing is still in force, so Reset opens the file just written.
    f.TextFile.Reset();
    f.ReadAhead();
    QString s;
    // Steps over the header line; otherwise the first read_text would return the header and not
    // the first value.
    f.ReadSectionHeader();
    f.read_text(s);
    QCOMPARE(s, QStringLiteral("a b"));
    // This result, the value with the replaced line break, is passed over; its bytes were already
    // compared above.
    f.read_text(s);
    f.read_text(s);
    QCOMPARE(s, QString::fromUtf8("é😀"));
    QCOMPARE(f.read_int(), 7);
    f.read_line(s);
    QCOMPARE(s, QStringLiteral("free\ttext"));
    QVERIFY(f.EndOfSection());
}

void tst_File::valid_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("error");
    // The message box expected: empty for none, "*" for one box with any text, otherwise the exact
    // text with {F} standing for the path.
    QTest::addColumn<QString>("box");
    QTest::newRow("current") << Header("Nyvora", "1.5", "Model") << true << 0 << "";
    // An older version is accepted, but only after the user has been told that saving will convert
    // the file.
    QTest::newRow("older version asks") << Header("Nyvora", "1.2", "Model") << true << 0
                                        << "{F} is a Nyvora version 1.2 model file.\r\nIf you save this file, it will "
                                           "automatically be converted to a version 1.5 file.\r\nThe original file "
                                           "will be overwritten, unless you use the File Save As option.\r\nBefore "
                                           "saving this file, you may make a copy of the original one.";
    QTest::newRow("beta") << Header("Nyvora", "1.0 beta", "Model") << true << 0 << "*";
    QTest::newRow("future version") << Header("Nyvora", "2.0", "Model") << false << 6 << "";
    QTest::newRow("other application") << Header("Qorvin", "1.5", "Model") << false << 6 << "";
    QTest::newRow("other file type") << Header("Nyvora", "1.5", "Log") << false << 6 << "";
    QTest::newRow("keys in any case") << QByteArray("[Properties]\r\nVERSION=1.5\r\napplication=Nyvora\r\nfiletype=Model\r\n[Nodes]\r\n")
                                      << true << 0 << "";
    // Key names may be in any case, but the values must match exactly: "nyvora" is not the
    // application's name.
    QTest::newRow("values are exact") << Header("nyvora", "1.5", "Model") << false << 6 << "";
    QTest::newRow("no header") << QByteArray("\x01\x02garbage\xff") << false << 6 << "";
    QTest::newRow("empty file") << QByteArray() << false << 6 << "";
    // A marker and not contents: the test writes no file for it. An absent file has its own error
    // number, 8, while an unsuitable one gives 6.
    QTest::newRow("missing") << QByteArray("<none>") << false << 8 << "";
}

void tst_File::valid() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, result);
    QFETCH(int, error);
    QFETCH(QString, box);
    const QString path = Env->HomeDir() + QStringLiteral("Models/m.mdl");
    if (bytes != "<none>") WriteBytes(path, bytes);
    QStringList boxes;
    MessageDlgAnswer = [&](const QString& text) {
        boxes << text;
        return MsgDlg::Ok;
    };
    TProbeFile f;
    QCOMPARE(f.Valid(path), result);
    // The error form must appear for a refusal and stay hidden otherwise. An older version that
    // only raises a question is no error.
    QCOMPARE(FormError->isVisible(), error != 0);
    if (error == 6) QCOMPARE(FormError->L_Error->text(), path + " is not a proper Nyvora Model file or is corrupt.");
    if (error == 8) QCOMPARE(FormError->L_Error->text(), QStringLiteral("Model file not available."));
    if (error) QCOMPARE(FormError->GB_Error->title(), "Error Message " + QString::number(error));
    if (box.isEmpty())
        QVERIFY(boxes.isEmpty());
    else if (box == "*")
        QCOMPARE(boxes.size(), 1);
    else
        QCOMPARE(boxes, QStringList{QString(box).replace("{F}", path)});
    // Valid has to close the file whatever its verdict, since the same TextFile is used for the
    // real reading or saving afterwards.
    QVERIFY(!f.TextFile.IsOpen());
    // A refused file is the user's matter and is shown on the form; it must not also be recorded
    // as a bug.
    QVERIFY(Env->BugLines().isEmpty());
}

void tst_File::dlgClose_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("answer"); // the button of the save question; -1: no question expected
    QTest::addColumn<QString>("saveAs"); // the save-as dialog's answer; "" cancels
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("saves");
    QTest::newRow("unchanged current") << false << "1.5" << true << -1 << "" << true << 0;
    // Nothing was edited, yet the question is asked: a model from an older version counts as worth
    // saving because a save would convert it.
    QTest::newRow("unchanged 1.4, yes") << false << "1.4" << true << int(MsgDlg::Yes) << "" << true << 1;
    QTest::newRow("changed, no") << true << "1.5" << true << int(MsgDlg::No) << "" << true << 0;
    QTest::newRow("changed, cancel") << true << "1.5" << true << int(MsgDlg::Cancel) << "" << false << 0;
    // Closing the question box without choosing a button has the effect of Cancel, so the model
    // stays open.
    QTest::newRow("box closed") << true << "1.5" << true << int(MsgDlg::NoButton) << "" << false << 0;
    // Yes was chosen, but with no file name the model was not saved. Closing now would lose the
    // changes, so DlgClose returns false.
    QTest::newRow("yes, unnamed, save-as cancelled") << true << "1.5" << false << int(MsgDlg::Yes) << "" << false << 0;
    QTest::newRow("yes, unnamed, saved as") << true << "1.5" << false << int(MsgDlg::Yes) << "new.mdl" << true << 1;
}

void tst_File::dlgClose() {
    QFETCH(bool, changed);
    QFETCH(QString, version);
    QFETCH(bool, named);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, result);
    QFETCH(int, saves);
    TProbeFile f;
    f.Changed = changed;
    f.Version = version;
    const QString models = Env->HomeDir() + QStringLiteral("Models/");
    if (named) f.FileName = models + QStringLiteral("old.mdl");
    f.InitialDir = models;
    QStringList questions;
    MessageDlgAnswer = [&](const QString& text) {
        questions << text;
        return answer;
    };
    int dialogs = 0;
    FileDlgAnswer = [&](const TFileDialog& d) {
        ++dialogs;
        // A failing QCOMPARE executes a plain return, which does not compile in a lambda that
        // returns a string. The inner lambda returns nothing and so can hold the checks.
        [&] {
            QCOMPARE(d.Kind, TFileDialog::SaveAs);
            QVERIFY(d.OverwritePrompt);
            QCOMPARE(d.InitialDir, models);
        }();
        return saveAs;
    };
    QCOMPARE(f.DlgClose(), result);
    QCOMPARE(questions, answer >= 0 ? QStringList{"Do you want to save this Nyvora model ?"} : QStringList());
    QCOMPARE(f.Saves, saves);
    // The save-as dialog belongs only to a model without a name; a named one is saved under its
    // old name without asking.
    QCOMPARE(dialogs, (!named && answer == MsgDlg::Yes) ? 1 : 0);
    if (saves) {
        const QString written = named ? QString(models + "old.mdl") : QString(models + saveAs);
        QCOMPARE(ReadBytes(written), QByteArray("[Properties]\r\nsaved\t1\r\n"));
        QCOMPARE(f.FileName, written);
        // The caption shows a change of name, so it is updated after save-as and left alone when
        // the name stays.
        QCOMPARE(f.Captions, named ? 0 : 1);
    }
    // DlgSave on its own: an unchanged model of the current version writes nothing.
    f.Changed = false;
    f.Version = QStringLiteral("1.5");
    // False means that nothing was saved, which here is no failure: there was nothing to save.
    QVERIFY(!f.DlgSave());
    QCOMPARE(f.Saves, saves);
}

void tst_File::failedSaveKeepsOldFile() {
    const QString path = Env->HomeDir() + QStringLiteral("Models/keep.mdl");
    WriteBytes(path, "old contents\r\n");
    TProbeFile f;
    f.FileName = path;
    f.Changed = true;
    f.FailHalfway = true;
    // The probe fails after the header and one record are written, so the unchanged file below
    // shows that the output did not go straight into it.
    QVERIFY(!f.DlgSave());
    QCOMPARE(ReadBytes(path), QByteArray("old contents\r\n"));
    QCOMPARE(Env->BugLines().size(), 1);
    QVERIFY(Env->BugLines().first().endsWith("Method:  Save. Error: disk full"));
    // A folder that does not exist cannot take the file: reported, and DlgClose keeps the model.
    f.FailHalfway = false;
    f.FileName = Env->HomeDir() + QStringLiteral("nowhere/x.mdl");
    MessageDlgAnswer = [](const QString&) { return MsgDlg::Yes; };
    // The user answered Yes but the save failed, so closing must be refused. Changed is still true
    // from the first failure, which is why the question comes up again.
    QVERIFY(!f.DlgClose());
    QCOMPARE(Env->BugLines().size(), 2);
    // Neither failed save may leave a partial or temporary file next to the model.
    QVERIFY(QDir(Env->HomeDir() + "Models").entryList(QDir::Files) == QStringList{"keep.mdl"});
    f.FileName = path;
    QVERIFY(f.DlgSave());
    // The 3 is the probe's count of attempts: one failed half-way, one had no folder, and this
    // third one succeeded.
    QCOMPARE(ReadBytes(path), QByteArray("[Properties]\r\nsaved\t3\r\n"));
}

void tst_File::saveOnANearlyFullDisk_data() {
    QTest::addColumn<int>("freeKb");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("saved");
    // 4000 records give 23 + 4000 * 51 = 204023 bytes, so the space runs out long before the end.
    QTest::newRow("20 KB free, 200 KB file") << 20 << 4000 << false;
    // 12263 bytes against 4096 free: a small file, where the shortage may come to light only late
    // in the save.
    QTest::newRow("4 KB free, 12 KB file") << 4 << 240 << false;
    // 8183 bytes fit into the 20480 left, even though the old file still takes its own space.
    QTest::newRow("20 KB free, 8 KB file") << 20 << 160 << true;
}

void tst_File::saveOnANearlyFullDisk() {
    QFETCH(int, freeKb);
    QFETCH(int, lines);
    QFETCH(bool, saved);
    SmallDisk disk(1 << 20);
    QVERIFY2(disk.Ok(), qPrintable(disk.Why));
    const QString path = disk.Path + QStringLiteral("model.mdl");
    QByteArray old;
    for (int i = 0; i < 1000; ++i) old += "old line " + QByteArray::number(i) + "\r\n";
    // The old file goes onto the disk before the filling, so its 13890 bytes are not part of the
    // space left for the new one.
    WriteBytes(path, old);
    QVERIFY(disk.FillLeaving(qint64(freeKb) * 1024));
    TProbeFile f;
    f.FileName = path;
    f.Changed = true;
    f.Lines = lines;
    // The 23 bytes are the section header with CR LF, 14, and the first record "saved", TAB, one
    // digit and CR LF, 9. The sum holds as long as the attempt number has one digit.
    const qint64 expected = 23 + qint64(lines) * 51;
    QCOMPARE(f.DlgSave(), saved);
    // Nothing but the model itself is left in the folder: no temporary file.
    QCOMPARE(disk.Files(), QStringList{"model.mdl"});
    if (saved) {
        QCOMPARE(ReadBytes(path).size(), expected);
        QCOMPARE(Env->BugLines(), QStringList());
        return;
    }
    const QByteArray after = ReadBytes(path);
    qInfo("old file bytes lost: %lld of %lld", qint64(old.size()) - qint64(after.size()), qint64(old.size()));
    // Compares contents, not just size; the line above logs the difference in length so that a
    // failure can be judged at once.
    QCOMPARE(after, old);
    QCOMPARE(Env->BugLines().size(), 1);
    QVERIFY2(Env->BugLines().first().contains("No space left on device; the old file is kept"),
             qPrintable(Env->BugLines().first()));
    // With the space back the same save completes.
    QVERIFY(disk.Free());
    // The same probe is used again: the failed save left its name and its Changed flag as they
    // were, so a retry needs no preparation.
    QVERIFY(f.DlgSave());
    const QByteArray now = ReadBytes(path);
    QCOMPARE(now.size(), expected);
    // The last record carries the number lines - 1 padded to six digits, for example 003999 for
    // 4000 lines. Finding it at the end shows that the tail was written too.
    QVERIFY(now.endsWith(QByteArray(QByteArray::number(lines - 1).rightJustified(6, '0') + "\t" + QByteArray(42, 'x') + "\r\n")));
}

void tst_File::saveModes_data() {
    // What the saved name is before the save: nothing, a regular file of that mode, or a link to
    // a file of that mode (the link is replaced, its target left as it was).
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("after");
    // A new file gets 0666 less the umask: 0600 under 077, and 0644 under 022 in the next row.
    QTest::newRow("new file, umask 077") << "none" << 0 << 077 << 0600;
    QTest::newRow("new file, umask 022") << "none" << 0 << 022 << 0644;
    QTest::newRow("regular 0640 kept") << "file" << 0640 << 022 << 0640;
    // An existing file keeps its mode even where the umask would have cut it down to 0600.
    QTest::newRow("regular 0666 kept under umask 077") << "file" << 0666 << 077 << 0666;
    QTest::newRow("regular 4755 loses set-user-id") << "file" << 04755 << 022 << 0755;
    QTest::newRow("regular 2775 loses set-group-id") << "file" << 02775 << 002 << 0775;
    // A link does not count as an existing file: the result has the mode of a new one, and nothing
    // is taken over from the target.
    QTest::newRow("link to 0666, umask 077") << "link" << 0666 << 077 << 0600;
    QTest::newRow("link to 4755, umask 022") << "link" << 04755 << 022 << 0644;
    // The link points at a name that does not exist. A save that followed it would create the
    // target, which the last check of the test rules out.
    QTest::newRow("dangling link, umask 077") << "dangling" << 0 << 077 << 0600;
}

void tst_File::saveModes() {
    QFETCH(QString, before);
    QFETCH(int, mode);
    QFETCH(int, umask);
    QFETCH(int, after);
    const QString dir = Env->HomeDir() + QStringLiteral("Models/");
    const QString path = dir + QStringLiteral("modes.mdl");
    const QString target = dir + QStringLiteral("target.bin");
    QFile::remove(path);
    QFile::remove(target);
    if (before == "file" || before == "link") {
        WriteBytes(before == "file" ? path : target, "old\r\n");
        QCOMPARE(::chmod(QFile::encodeName(before == "file" ? path : target).constData(), mode_t(mode)), 0);
    }
    if (before == "link" || before == "dangling") QVERIFY(QFile::link(target, path));
    // The local variable umask hides the system function of that name, so the calls need the
    // leading colons.
    const mode_t old = ::umask(mode_t(umask));
    TProbeFile f;
    f.FileName = path;
    f.Changed = true;
    // The result is kept and checked only after the umask is restored. A failing check returns at
    // once and would leave the changed umask to the tests that follow.
    const bool saved = f.DlgSave();
    ::umask(old);
    QVERIFY(saved);
    struct stat st = {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    // The name must now be a regular file, which for the link rows proves that the link was
    // replaced and not written through.
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), after);
    QCOMPARE(ReadBytes(path), QByteArray("[Properties]\r\nsaved\t1\r\n"));
    // A link's target is neither written nor changed.
    if (before == "link") {
        QCOMPARE(ReadBytes(target), QByteArray("old\r\n"));
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The target keeps its full mode, set-id bits included; a write or a chmod through the
        // link would show here.
        QCOMPARE(int(st.st_mode & 07777), mode);
    } else {
        QVERIFY(!QFile::exists(target));
    }
}

void tst_File::dlgOpenClosesThenReads() {
    const QString models = Env->HomeDir() + QStringLiteral("Models/");
    WriteBytes(models + "good.mdl", Header("Nyvora", "1.5", "Model"));
    // Version 9 is newer than the program's 1.5, so the header check turns the file down.
    WriteBytes(models + "bad.mdl", Header("Nyvora", "9", "Model"));
    TProbeFile f;
    f.FileName = models + "current.mdl";
    QString answer = models + "bad.mdl";
    FileDlgAnswer = [&](const TFileDialog& d) {
        [&] { QCOMPARE(d.Kind, TFileDialog::Open); }();
        return answer;
    };
    // The header is checked before the current model is touched, so a bad choice costs the user
    // nothing.
    f.DlgOpen(); // not a proper file: nothing closed
    QCOMPARE(f.Closes, 0);
    QCOMPARE(f.FileName, models + "current.mdl");
    QVERIFY(FormError->isVisible());
    // The hook refers to this variable, so changing it changes the answer of the next dialog.
    answer = models + "good.mdl";
    f.DlgOpen();
    QCOMPARE(f.Closes, 1);
    QCOMPARE(f.Reads, 1);
    QCOMPARE(f.ReadName, models + "good.mdl");
    // CloseModel emptied the name, so finding the new one here shows the order: close first, then
    // set the name, then read.
    QCOMPARE(f.FileName, models + "good.mdl");
    QCOMPARE(f.Captions, 1);
    // A changed model whose save question is cancelled is not closed.
    f.Changed = true;
    MessageDlgAnswer = [](const QString&) { return MsgDlg::Cancel; };
    f.DlgOpen();
    // Still one close, from the earlier successful open: cancelling the save question stops the
    // command before the model is closed.
    QCOMPARE(f.Closes, 1);
}

void tst_File::autoLoad() {
    TProbeFile f;
    f.AutoLoadFile = Env->HomeDir() + QStringLiteral("Models/absent.mdl");
    // Loading at the start is off by default. False means that nothing was tried, and the absent
    // file raises no error.
    QVERIFY(!f.AutoLoad());
    QVERIFY(!FormError->isVisible());
    f.AutoLoadEnabled = true;
    // True means that loading was switched on and tried, not that it worked: the file is absent,
    // the error form says so and nothing is read.
    QVERIFY(f.AutoLoad());
    QCOMPARE(FormError->L_Error->text(), QStringLiteral("Model file not available."));
    QCOMPARE(f.Reads, 0);
    WriteBytes(f.AutoLoadFile, Header("Nyvora", "1.5", "Model"));
    QVERIFY(f.AutoLoad());
    QCOMPARE(f.Reads, 1);
    QCOMPARE(f.FileName, f.AutoLoadFile);
}

// Creates the full application object and not only the core one, because the error form and its
// labels are widgets.
QTEST_MAIN(tst_File)
#include "tst_File.moc"
