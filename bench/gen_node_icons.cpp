// Writes our own 32 x 32 node pictures as .bmp files into a folder (dist/Bitmaps).
#include "model/U_NodeIcons.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    for (const QString& kind : NodeIconKinds()) {
        const QString file = folder + QLatin1Char('/') + kind + QStringLiteral(".bmp");
        if (!NodeIconImage(kind).save(file, "BMP")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
