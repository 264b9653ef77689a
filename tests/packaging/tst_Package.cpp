// The Debian package as a user installs it: built by CPack from this build folder, it holds the
// installation folder, the command, desktop entry, icons, MIME type, manual page and system
// service, with the right dependencies, and lintian finds no error in it.
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// ExitCode stays -1 unless the program ran to a normal end, so a check for 0 also fails when a
// program was not found, crashed or ran too long.
struct TRun {
    int ExitCode = -1;
    QByteArray Out, Err;
};

// Runs a program to its end and hands back its exit code with both output streams kept apart. An
// empty workDir leaves the child in the test's own current folder. QProcess buffers the output
// while it waits, so a long listing cannot block the child on a full pipe.
TRun Run(const QString& program, const QStringList& args, const QString& workDir = QString()) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    TRun r;
    // The limit is 300000 ms, five minutes. The wait also returns false when the program could not
    // be started, and errorString tells the two cases apart. On this early return the destructor
    // of p kills a child that is still running.
    if (!p.waitForFinished(300000)) {
        r.Err = program.toUtf8() + " did not finish: " + p.errorString().toUtf8();
        return r;
    }
    // After a crash exitCode() has no meaning, so the result is set to -1 and cannot pass for a
    // success.
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// A missing or unreadable file gives the same empty array as an empty one. A check that text is
// contained then fails as it should, but a check that text is absent would pass, so such a caller
// must first make sure that the file exists.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Qt Test runs initTestCase first and then the other slots in the order they are declared, feeding
// each one the rows of the slot with the same name and _data. The package is built and unpacked
// once, and all tests share that one result, so a file that a test adds under Root stays there for
// the tests after it.
class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void files_data();
    void files();
    void nothingElse();
    void metadata_data();
    void metadata();
    void dependsOn_data();
    void dependsOn();
    void controlFiles();
    void lintianFindsNoError();
    void lintianPedanticFindsNothing();
    void manualPage_data();
    void manualPage();
    void manualPageNamesEveryOption();
    void programAnswersVersion();
    void desktopEntry();
    void modelMimeType_data();
    void modelMimeType();
    void serviceUnit_data();
    void serviceUnit();
    void serviceUnitVerifies();
    void serviceExposure();

private:
    // Holds everything the tests write: the built package, the unpacked tree, the control files
    // and the scratch copies. The folder is removed together with the test object.
    QTemporaryDir Work;
    // Deb is the path of the built package, Root the folder it is unpacked into. Both are set in
    // initTestCase and only read afterwards.
    QString Deb, Root;
    QStringList Listing; // dpkg-deb -c, one entry a line
};

// Builds, unpacks and lists the package for all later tests. When a check fails here, Qt Test
// skips the remaining test functions, so they may rely on Deb, Root and Listing being filled.
void TestPackage::initTestCase() {
    QVERIFY(Work.isValid());
    const QString build = QString::fromLocal8Bit(qgetenv("NYVORA_BUILD_DIR"));
    // With the variable unset, build is empty and the path becomes /CPackConfig.cmake, so the test
    // stops here with a clear message instead of an error from cpack.
    QVERIFY2(QFileInfo(build + QStringLiteral("/CPackConfig.cmake")).isFile(),
             "NYVORA_BUILD_DIR names no build folder");
    // cpack reads CPackConfig.cmake from its working directory, which is why the build folder is
    // passed as the last argument. The -B option sends the package to the temporary folder.
    const TRun cpack = Run(QString::fromLocal8Bit(qgetenv("NYVORA_CPACK")),
                           {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
                            Work.filePath(QStringLiteral("out"))},
                           build);
    QVERIFY2(cpack.ExitCode == 0, QByteArray(cpack.Out + cpack.Err).constData());
    const QStringList debs = QDir(Work.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.deb")});
    // Comparing the whole list proves two things at once: exactly one package was made, and its
    // name is right. Where dpkg prints amd64, the expected name is nyvora_1.5_amd64.deb. The
    // version is also spelled out in metadata_data and programAnswersVersion, so a new release
    // changes all three.
    QCOMPARE(
        debs,
        QStringList{
            QStringLiteral("nyvora_1.5_%1.deb")
                .arg(QString::fromLatin1(
                    Run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).Out.trimmed()))});
    Deb = Work.filePath(QStringLiteral("out/") + debs.first());
    Root = Work.filePath(QStringLiteral("root"));
    const TRun extract = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), Deb, Root});
    QVERIFY2(extract.ExitCode == 0, extract.Err.constData());
    const TRun list = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), Deb});
    QVERIFY2(list.ExitCode == 0, list.Err.constData());
    // The listing comes from the package itself and not from the unpacked tree, so it shows the
    // owners and modes as packed, even though an ordinary user unpacks the files as their own.
    Listing = QString::fromUtf8(list.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestPackage::files_data() {
    // Plain literals can fill these QString columns because Qt Test turns a const char* into a
    // QString when it is streamed into a row.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("link");
    QTest::newRow("program") << "./usr/lib/nyvora/bin/nyvora"
                             << "-rwxr-xr-x"
                             << "";
    // The link target is relative to /usr/bin, so it also leads to the right program inside the
    // unpacked tree: Root/usr/bin/nyvora resolves to Root/usr/lib/nyvora/bin/nyvora. The tests
    // that start the program depend on this.
    QTest::newRow("command") << "./usr/bin/nyvora"
                             << "lrwxrwxrwx"
                             << "../lib/nyvora/bin/nyvora";
    QTest::newRow("sample") << "./usr/share/nyvora/Models/Sample1.mdl"
                            << "-rw-r--r--"
                            << "";
    QTest::newRow("services") << "./usr/share/nyvora/Models/Services"
                              << "-rw-r--r--"
                              << "";
    QTest::newRow("node icon") << "./usr/share/nyvora/Bitmaps/Computer.bmp"
                               << "-rw-r--r--"
                               << "";
    QTest::newRow("desktop") << "./usr/share/applications/nyvora.desktop"
                             << "-rw-r--r--"
                             << "";
    QTest::newRow("mime") << "./usr/share/mime/packages/nyvora.xml"
                          << "-rw-r--r--"
                          << "";
    // The size goes into both the row's name and the path, so 16x16 gives the row "icon 16x16" and
    // the path ./usr/share/icons/hicolor/16x16/apps/nyvora.png.
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
        QTest::addRow("icon %s", size)
            << QStringLiteral("./usr/share/icons/hicolor/%1/apps/nyvora.png").arg(QLatin1String(size))
            << "-rw-r--r--"
            << "";
    QTest::newRow("manual") << "./usr/share/man/man1/nyvora.1.gz"
                            << "-rw-r--r--"
                            << "";
    QTest::newRow("copyright") << "./usr/share/doc/nyvora/copyright"
                               << "-rw-r--r--"
                               << "";
    QTest::newRow("changelog") << "./usr/share/doc/nyvora/changelog.gz"
                               << "-rw-r--r--"
                               << "";
    QTest::newRow("unit") << "./lib/systemd/system/nyvora.service"
                          << "-rw-r--r--"
                          << "";
    QTest::newRow("service settings") << "./etc/default/nyvora"
                                      << "-rw-r--r--"
                                      << "";
    // Only the owner, root, may read this file. The service runs as another user and gets the
    // contents through the LoadCredential line that serviceUnit_data expects.
    QTest::newRow("mail passwords, root only") << "./etc/nyvora/smtp-passwords"
                                              << "-rw-------"
                                              << "";
    QTest::newRow("lintian overrides") << "./usr/share/lintian/overrides/nyvora"
                                       << "-rw-r--r--"
                                       << "";
}

// Looks for the one listing line whose path equals the row's path and checks its mode, owner and
// link target. The paths must begin with "./", as dpkg-deb prints them.
void TestPackage::files() {
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QFETCH(QString, link);
    // "-rw-r--r-- root/root  376 2026-12-22 10:46 ./etc/default/nyvora"
    const QRegularExpression entry(QStringLiteral("^(\\S+) (\\S+) +\\d+ \\S+ \\S+ (\\S+)(?: -> (\\S+))?$"));
    // In the sample line above, group 1 is -rw-r--r--, group 2 root/root and group 3
    // ./etc/default/nyvora. Group 4 is filled only for a symbolic link. For other entries it is a
    // null string, which compares equal to the empty link column.
    for (const QString& line : Listing) {
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch() || m.captured(3) != path) continue;
        QCOMPARE(m.captured(1), mode);
        QCOMPARE(m.captured(2), QStringLiteral("root/root"));
        QCOMPARE(m.captured(4), link);
        return;
    }
    // Reached only when no line had the path, since a match returns from inside the loop. The
    // message carries the full listing to show what was packed instead.
    QFAIL(qPrintable(path + QStringLiteral(" is not in the package:\n") + Listing.join(QLatin1Char('\n'))));
}

void TestPackage::nothingElse() {
    // Every entry lies in a folder of its own or is one of the named system files; all belong
    // to root, and every node icon of the installation folder is there.
    const QRegularExpression allowed(QStringLiteral(
        "^\\./(|etc/|etc/default/|etc/default/nyvora|etc/nyvora/|etc/nyvora/smtp-passwords|lib/|lib/systemd/|lib/systemd/system/|lib/systemd/"
        "system/nyvora\\.service|"
        "usr/|usr/bin/|usr/bin/nyvora|usr/lib/|usr/lib/nyvora/.*|usr/share/|usr/share/applications/|"
        "usr/share/applications/nyvora\\.desktop|usr/share/doc/|usr/share/doc/nyvora/.*|usr/share/icons/"
        "(hicolor/.*)?|"
        "usr/share/man/|usr/share/man/man1/|usr/share/man/man1/nyvora\\.1\\.gz|usr/share/mime/|usr/share/"
        "mime/packages/|"
        "usr/share/mime/packages/nyvora\\.xml|usr/share/nyvora/.*|usr/share/lintian/|usr/share/lintian/overrides/|"
        "usr/share/lintian/overrides/nyvora)$"));
    // Counts the packed node icons for the comparison with the source folder after the loop.
    int bitmaps = 0;
    for (const QString& line : Listing) {
        // Split at spaces, an entry gives mode, owner, size, date, time and path, so the path is
        // field 5 and at least six fields are needed. A link adds "->" and its target behind them,
        // which this test does not look at.
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(f.size() >= 6, qPrintable(line));
        QVERIFY2(f.at(1) == QLatin1String("root/root"), qPrintable(line));
        // The pattern is anchored at both ends and folders are listed with a closing slash, so a
        // new file or folder outside the program's own folders fails until it is added to the
        // pattern. The empty first alternative stands for the root entry "./".
        QVERIFY2(allowed.match(f.at(5)).hasMatch(), qPrintable(line));
        // The installation folder holds the program only; its data lies under /usr/share.
        QVERIFY2(!f.at(5).startsWith(QLatin1String("./usr/lib/nyvora/")) ||
                     QRegularExpression(QStringLiteral("^\\./usr/lib/nyvora/(|bin/|bin/nyvora)$")).match(f.at(5)).hasMatch(),
                 qPrintable(line));
        if (f.at(5).startsWith(QLatin1String("./usr/share/nyvora/Bitmaps/")) &&
            f.at(5).endsWith(QLatin1String(".bmp")))
            ++bitmaps;
    }
    QCOMPARE(bitmaps, int(QDir(QStringLiteral(NYVORA_SOURCE_DIR "/dist/Bitmaps"))
                              .entryList({QStringLiteral("*.bmp")})
                              .size()));
    // Without this, an empty source folder and a package without icons would agree at 0 and pass.
    QVERIFY(bitmaps > 0);
}

void TestPackage::metadata_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("Package") << "Package"
                             << "nyvora";
    QTest::newRow("Version") << "Version"
                             << "1.5";
    QTest::newRow("Section") << "Section"
                             << "net";
    QTest::newRow("Priority") << "Priority"
                              << "optional";
    QTest::newRow("Maintainer") << "Maintainer"
                                << "Nyvora developers <nyvora@keltra.example>";
    QTest::newRow("Recommends") << "Recommends"
                                << "hicolor-icon-theme";
}

// Asked for a single field, dpkg-deb prints its value without the field name, so only the closing
// newline has to be trimmed before the comparison.
void TestPackage::metadata() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    const TRun r = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), Deb, field});
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(QString::fromUtf8(r.Out.trimmed()), value);
}

void TestPackage::dependsOn_data() {
    // Each package name also serves as the row's name, so the test report says directly which
    // dependency is absent.
    QTest::addColumn<QString>("package");
    // Found by dpkg-shlibdeps from what the program links, and the two added by hand.
    for (const char* p :
         {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
          "libqt6printsupport6", "libjpeg62-turbo", "qt6-qpa-plugins", "adduser", "init-system-helpers"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

// Compares package names only, not the versions they ask for.
void TestPackage::dependsOn() {
    QFETCH(QString, package);
    const TRun r = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), Deb, QStringLiteral("Depends")});
    QCOMPARE(r.ExitCode, 0);
    QStringList names;
    // The field is a list such as "libc6 (>= 2.34), adduser". Cutting at the commas, trimming and
    // keeping the text before the first space leaves libc6 and adduser. Of alternatives written "a
    // | b" only the first name is kept.
    for (const QString& d : QString::fromUtf8(r.Out).split(QLatin1Char(',')))
        names << d.trimmed().section(QLatin1Char(' '), 0, 0);
    QVERIFY2(names.contains(package), r.Out.constData());
}

// Unpacks the package's control files, which the -x extraction leaves out, into a folder of their
// own.
void TestPackage::controlFiles() {
    const QString control = Work.filePath(QStringLiteral("control"));
    const TRun r = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), Deb, control});
    QVERIFY2(r.ExitCode == 0, r.Err.constData());
    // The comparison is exact, including the order and the last newline. dpkg treats the files
    // named here as configuration and keeps an administrator's changes to them on an upgrade.
    QCOMPARE(ReadFile(control + QStringLiteral("/conffiles")), QByteArray("/etc/default/nyvora\n/etc/nyvora/smtp-passwords\n"));
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const QFileInfo fi(control + QLatin1Char('/') + QLatin1String(script));
        QVERIFY2(fi.isFile() && fi.isExecutable(), script);
        // With -n the shell only parses the script, so its syntax is checked without running any
        // of its commands on the test machine.
        const TRun syntax = Run(QStringLiteral("sh"), {QStringLiteral("-n"), fi.filePath()});
        QVERIFY2(syntax.ExitCode == 0, syntax.Err.constData());
    }
    // The service's user is made on configure and stays after a purge.
    QVERIFY(ReadFile(control + QStringLiteral("/postinst")).contains("adduser --system --group"));
    // This can only mean something because the loop above has shown that postrm exists; a missing
    // file would read as empty and pass.
    QVERIFY(!ReadFile(control + QStringLiteral("/postrm")).contains("deluser"));
    QVERIFY(ReadFile(control + QStringLiteral("/md5sums")).contains("usr/lib/nyvora/bin/nyvora\n"));
}

// Exit code 1 is let through because the findings themselves decide: a line that starts with "E: "
// is an error, while other tags are left to the pedantic test below. An exit code of -1, when
// lintian did not run, still fails.
void TestPackage::lintianFindsNoError() {
    const TRun r = Run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), Deb});
    QVERIFY2(r.ExitCode == 0 || r.ExitCode == 1, QByteArray(r.Out + r.Err).constData());
    for (const QByteArray& line : r.Out.split('\n'))
        QVERIFY2(!line.startsWith("E: "), r.Out.constData());
    QVERIFY2(!r.Err.contains("E: "), r.Err.constData());
}

void TestPackage::lintianPedanticFindsNothing() {
    // Every tag lintian still finds is overridden in the package, each with its reason.
    const TRun r = Run(QStringLiteral("lintian"), {QStringLiteral("--pedantic"), QStringLiteral("--display-info"),
                                                   QStringLiteral("--display-experimental"), Deb});
    QVERIFY2(r.ExitCode == 0, QByteArray(r.Out + r.Err).constData());
    QByteArray found = r.Out.trimmed();
#ifdef NYVORA_SANITIZED
    // A build with NYVORA_SANITIZED defined may show this one tag, so it is taken out before the
    // check. Other findings stay in the text and still fail the test, and the second trim removes
    // a line break left behind.
    found.replace("I: nyvora: hardening-no-fortify-functions [usr/lib/nyvora/bin/nyvora]", "");
    found = found.trimmed();
#endif
    QVERIFY2(found.isEmpty(), r.Out.constData());
}

// Unpacks the manual page to standard output and leaves the packed file as it is. If gzip cannot
// be started or needs more than 30 seconds the result is empty, and the callers' searches then
// fail.
QByteArray ManualPage(const QString& root) {
    QProcess gunzip;
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), root + QStringLiteral("/usr/share/man/man1/nyvora.1.gz")});
    return gunzip.waitForFinished(30000) ? gunzip.readAllStandardOutput() : QByteArray();
}

void TestPackage::manualPage_data() {
    // The column holds bytes, so each row wraps its literal in a QByteArray; a bare literal would
    // arrive as a QString and not fit the column.
    QTest::addColumn<QByteArray>("text");
    for (const char* section : {".SH OPTIONS\n", ".SH EXIT STATUS\n", ".SH SIGNALS\n", ".SH ENVIRONMENT\n", ".SH FILES\n",
                                ".SH WEB SERVICE\n", ".SH THE SERVICE\n", ".SH SEE ALSO\n"})
        QTest::newRow(section) << QByteArray(section);
    QTest::newRow("metrics page") << QByteArray(".B GET /metrics\n");
    QTest::newRow("sample's web port") << QByteArray("port 8080");
    QTest::newRow("unit") << QByteArray(".B nyvora.service\n");
    QTest::newRow("journal priorities") << QByteArray(".B JOURNAL_STREAM\n");
    QTest::newRow("shared data") << QByteArray(".I /usr/share/nyvora/Bitmaps/\n");
}

void TestPackage::manualPage() {
    QFETCH(QByteArray, text);
    const QByteArray page = ManualPage(Root);
    QVERIFY2(page.contains(text), page.constData());
    // mandoc finds nothing to remark, not even on style.
    const QString file = Work.filePath(QStringLiteral("nyvora.1"));
    // mandoc gets the unpacked text as a file. Each row writes the same path again, and opening
    // with WriteOnly empties it first.
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(page);
    out.close();
    const TRun lint = Run(QStringLiteral("mandoc"), {QStringLiteral("-T"), QStringLiteral("lint"), QStringLiteral("-W"),
                                                     QStringLiteral("all"), file});
    QVERIFY2(lint.ExitCode == 0 && lint.Out.isEmpty() && lint.Err.isEmpty(), QByteArray(lint.Out + lint.Err).constData());
}

// Takes the options from the output of --help, so a new option fails here until the manual page
// describes it.
void TestPackage::manualPageNamesEveryOption() {
    // Each option the program's own help lists has its entry in the OPTIONS section.
    const TRun help = Run(Root + QStringLiteral("/usr/bin/nyvora"), {QStringLiteral("--help")});
    QCOMPARE(help.ExitCode, 0);
    const QByteArray page = ManualPage(Root);
    // The section runs from its heading to the line break before the next .SH line. Searching from
    // one character further on cannot find the OPTIONS heading itself, as the line break before it
    // lies behind the starting point.
    const qsizetype from = page.indexOf(".SH OPTIONS\n"), to = page.indexOf("\n.SH ", from + 1);
    QVERIFY(from >= 0 && to > from);
    const QByteArray options = page.mid(from, to - from);
    // An option counts at the start of the text, after white space or after an opening bracket, so
    // "[--headless" gives --headless. The bracket or space stays outside the captured group.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("(?:^|[\\s\\[])(--[a-z][a-z-]*)")).globalMatch(QString::fromUtf8(help.Out));
    QStringList seen;
    while (it.hasNext()) {
        const QString option = it.next().captured(1);
        if (seen.contains(option)) continue;
        seen << option;
        QByteArray escaped = option.toUtf8();
        // The manual page writes its hyphens as \-, so --headless is looked up as \-\-headless,
        // behind one of the three bold macros .B, .BI or .BR.
        escaped.replace("-", "\\-");
        QVERIFY2(options.contains(QByteArray(".B " + escaped)) || options.contains(QByteArray(".BI " + escaped)) ||
                     options.contains(QByteArray(".BR " + escaped)),
                 qPrintable(option));
    }
    // A changed help layout could make the pattern find few options or none, and the loop would
    // then pass without checking much. The lower limit of eight prevents that.
    QVERIFY2(seen.size() >= 8, qPrintable(seen.join(QLatin1Char(' '))));
}

void TestPackage::programAnswersVersion() {
    const TRun r = Run(Root + QStringLiteral("/usr/bin/nyvora"), {QStringLiteral("--version")});
    QCOMPARE(r.ExitCode, 0);
    // The output must match byte for byte, with one closing newline and nothing before the name.
    QCOMPARE(r.Out, QByteArray("Nyvora 1.5\n"));
}

void TestPackage::desktopEntry() {
    const QString file = Root + QStringLiteral("/usr/share/applications/nyvora.desktop");
    const TRun r = Run(QStringLiteral("desktop-file-validate"), {file});
    QVERIFY2(r.ExitCode == 0 && r.Out.isEmpty() && r.Err.isEmpty(), QByteArray(r.Out + r.Err).constData());
    const QList<QByteArray> lines = ReadFile(file).split('\n');
    // A model opened from the file manager arrives as the program's one argument.
    QVERIFY(lines.contains("Exec=nyvora %f"));
    // A name without a path or suffix is looked up in the icon theme, where the hicolor files
    // nyvora.png checked in files_data provide it.
    QVERIFY(lines.contains("Icon=nyvora"));
    // The type must stay the same as the one nyvora.xml defines and modelMimeType_data expects,
    // otherwise the desktop would not connect model files with the program.
    QVERIFY(lines.contains("MimeType=application/x-nyvora-model;"));
}

void TestPackage::modelMimeType_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mimeType");
    QTest::newRow("by extension") << "Office.mdl"
                                  << "application/x-nyvora-model";
    // This row gets the same bytes as the one before but a name without a suffix, so only the
    // file's content can lead to the type.
    QTest::newRow("by content") << "model-without-extension"
                                << "application/x-nyvora-model";
    QTest::newRow("other text") << "notes.txt"
                                << "text/plain";
}

void TestPackage::modelMimeType() {
    QFETCH(QString, name);
    QFETCH(QString, mimeType);
    // The package's MIME type compiled into a database of its own, in front of the system's.
    static const bool compiled = [this] {
        const QString share = Work.filePath(QStringLiteral("share"));
        QDir().mkpath(share + QStringLiteral("/mime/packages"));
        QFile::copy(Root + QStringLiteral("/usr/share/mime/packages/nyvora.xml"),
                    share + QStringLiteral("/mime/packages/nyvora.xml"));
        QFile::copy(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"),
                    share + QStringLiteral("/mime/packages/freedesktop.org.xml"));
        // The variable replaces the search path, so the standard definitions were copied in beside
        // the package's own. It stays set for the rest of the process, and programs started by
        // later tests inherit it.
        qputenv("XDG_DATA_DIRS", share.toLocal8Bit());
        // The result is kept in a static variable, so the database is built for the first row only
        // and a failure is reported again by each later row.
        return Run(QStringLiteral("update-mime-database"), {share + QStringLiteral("/mime")}).ExitCode == 0;
    }();
    QVERIFY(compiled);
    const QString file = Work.filePath(name);
    // QFile::copy does not overwrite, which works here because each row uses a different name.
    QVERIFY(QFile::copy(name == QLatin1String("notes.txt")
                            ? QStringLiteral(NYVORA_SOURCE_DIR "/README.md")
                            : QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Sample1.mdl"),
                        file));
    QCOMPARE(QMimeDatabase().mimeTypeForFile(file).name(), mimeType);
}

void TestPackage::serviceUnit_data() {
    QTest::addColumn<QString>("line");
    // systemd passes ${NYVORA_MODEL} as exactly one argument, even with spaces in the path, while
    // the unbraced $NYVORA_WEB_OPTS is split at white space into several arguments, or none when
    // it is empty.
    QTest::newRow("headless on the configured model")
        << "ExecStart=/usr/bin/nyvora --headless ${NYVORA_MODEL} $NYVORA_WEB_OPTS";
    QTest::newRow("mail passwords as a credential")
        << "LoadCredential=smtp-passwords:/etc/nyvora/smtp-passwords";
    // The minus sign lets the service start even when the settings file has been removed.
    QTest::newRow("configuration") << "EnvironmentFile=-/etc/default/nyvora";
    QTest::newRow("own user") << "User=nyvora";
    QTest::newRow("raw ICMP socket") << "AmbientCapabilities=CAP_NET_RAW";
    // systemd creates /var/lib/nyvora for the service's user. The default model path checked in
    // serviceUnit lies in that folder, so the two must change together.
    QTest::newRow("data under /var/lib") << "StateDirectory=nyvora";
    QTest::newRow("data folder") << "Environment=XDG_DATA_HOME=/var/lib";
    QTest::newRow("restart") << "Restart=on-failure";
    QTest::newRow("clean close") << "KillSignal=SIGTERM";
    QTest::newRow("boot") << "WantedBy=multi-user.target";
}

void TestPackage::serviceUnit() {
    QFETCH(QString, line);
    const QList<QByteArray> lines =
        ReadFile(Root + QStringLiteral("/lib/systemd/system/nyvora.service")).split('\n');
    // Whole lines are compared, so a longer value or a commented-out setting does not count. The
    // newlines around NYVORA_MODEL in the check below serve the same purpose.
    QVERIFY2(lines.contains(line.toUtf8()), qPrintable(line));
    // The default model of the settings file is the copy the service's first start makes.
    QVERIFY(ReadFile(Root + QStringLiteral("/etc/default/nyvora"))
                .contains("\nNYVORA_MODEL=/var/lib/nyvora/Models/Sample1.mdl\n"));
}

// Adds the system's targets and slices to the unpacked tree, so that units referred to by the
// service can be found under --root. Listing was read from the package before and does not see
// these files. The unit's path is given as seen from inside Root.
void TestPackage::serviceUnitVerifies() {
    // systemd checks the unit inside the unpacked package, with the system's targets beside it.
    const QString units = Root + QStringLiteral("/lib/systemd/system/");
    for (const QFileInfo& fi :
         QDir(QStringLiteral("/lib/systemd/system"))
             .entryInfoList({QStringLiteral("*.target"), QStringLiteral("*.slice")}, QDir::Files))
        QFile::copy(fi.filePath(), units + fi.fileName());
    const TRun r =
        Run(QStringLiteral("systemd-analyze"),
            {QStringLiteral("verify"), QStringLiteral("--man=no"), QStringLiteral("--root=") + Root,
             QStringLiteral("/lib/systemd/system/nyvora.service")});
    QVERIFY2(r.ExitCode == 0 && r.Err.isEmpty() && r.Out.isEmpty(), QByteArray(r.Out + r.Err).constData());
}

void TestPackage::serviceExposure() {
    // systemd's own measure of what the service may do beyond its needs, from the unit alone.
    const TRun r = Run(QStringLiteral("systemd-analyze"),
                       {QStringLiteral("security"), QStringLiteral("--offline=yes"), QStringLiteral("--no-pager"),
                        Root + QStringLiteral("/lib/systemd/system/nyvora.service")});
    QVERIFY2(r.ExitCode == 0, QByteArray(r.Out + r.Err).constData());
    // Takes the number from the summary line; "1.8" would be captured as text and compared as 1.8.
    // A lower number means less exposure, and 2.0 is the highest value accepted.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Overall exposure level for nyvora\\.service: (\\d+\\.\\d)"))
            .match(QString::fromUtf8(r.Out));
    QVERIFY2(m.hasMatch(), r.Out.constData());
    qInfo("exposure %s", qPrintable(m.captured(1)));
    QVERIFY2(m.captured(1).toDouble() <= 2.0, r.Out.constData());
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_Package.moc"
