// Drives the sectioned-file reader over arbitrary bytes: the header check, then every section
// read with a mix of the read operations. The reader must end, never return a field holding
// TAB or CR, and never read a line that holds CR or LF.
#include "core/U_Alarms.h"
#include "core/U_File.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <cstdint>
#include <cstdlib>

namespace {
TestEnv* Env = nullptr;

void Check(bool ok) {
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left to the end of the process: the environment's widgets must not outlive it.
    new QApplication(*argc, *argv);
    Env = new TestEnv();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = Env->HomeDir() + QStringLiteral("Models/fuzz.mdl");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TFile file;
    file.FileType = QStringLiteral("Model");
    file.SectionHeaders = {QStringLiteral("[Properties]"), QStringLiteral("[Nodes]"), QStringLiteral("[NodeMemo]")};
    file.Valid(path);
    file.OpenForReading(path);
    QString s;
    int op = size ? data[0] : 0;
    // Every turn consumes at least one field unless the file is at its end, so the loops end.
    for (int sections = 0; !file.TextFile.Eof() || !file.Ahead.isEmpty(); ++sections) {
        file.ReadSectionHeader();
        while (!file.EndOfSection()) {
            const qint64 before = file.FieldsRead;
            switch (op++ % 4) {
            case 0: file.read_int(); break;
            case 1: file.Read_Bool(); break;
            case 2:
                file.read_line(s);
                Check(!s.contains(QLatin1Char('\r')));
                break;
            default:
                file.read_text(s);
                Check(!s.contains(QLatin1Char('\t')) && !s.contains(QLatin1Char('\r')));
            }
            Check(!file.Ahead.contains(QLatin1Char('\t')) && !file.Ahead.contains(QLatin1Char('\r')));
            if (file.FieldsRead == before) file.read_text(s); // a number that did not convert
        }
        Check(sections <= int(size) + 1);
    }
    file.TextFile.Abort();
    return 0;
}

extern "C" void NyvoraFuzzTeardown() {
    delete Env;
    Env = nullptr;
}
