// Draws the program's own icon, a LAN segment with three watched hosts, one of them down, as the
// PNG sizes desktops look for: gen_app_icon <folder> writes <folder>/<n>x<n>/apps/nyvora.png.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {
QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    // Small sizes get fewer, bolder shapes so the hosts stay apart on 16 pixels.
    const bool small = size <= 24;

    QLinearGradient sky(0, 0, 0, 256);
    sky.setColorAt(0, QColor(0x2a, 0x5d, 0xa8));
    sky.setColorAt(1, QColor(0x10, 0x2c, 0x57));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
    p.fillPath(tile, sky);

    const QColor wire(0xe3, 0xea, 0xf2);
    const double bar = small ? 30 : 18;
    p.fillRect(QRectF(36, 182, 184, bar), wire);
    const double xs[3] = {64, 128, 192};
    const QColor status[3] = {QColor(0x2e, 0xcc, 0x40), QColor(0x2e, 0xcc, 0x40), QColor(0xe5, 0x39, 0x35)};
    const double host = small ? 60 : 50;
    for (int i = 0; i < 3; ++i) {
        p.fillRect(QRectF(xs[i] - bar / 2 + (small ? 6 : 2), 110, small ? bar - 12 : bar - 4, 80), wire);
        const QRectF screen(xs[i] - host / 2, 120 - host - 6, host, host * 0.8);
        p.setPen(QPen(wire, small ? 10 : 8));
        p.setBrush(status[i]);
        p.drawRoundedRect(screen, 6, 6);
    }
    if (!small) {
        // A pulse line under the segment: the monitor listens.
        QPainterPath pulse;
        pulse.moveTo(36, 222);
        pulse.lineTo(96, 222);
        pulse.lineTo(112, 206);
        pulse.lineTo(128, 238);
        pulse.lineTo(144, 214);
        pulse.lineTo(156, 222);
        pulse.lineTo(220, 222);
        p.setPen(QPen(QColor(0x9f, 0xe8, 0xa8), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(pulse);
    }
    return image;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_app_icon FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = folder + QStringLiteral("/%1x%1/apps").arg(size);
        if (!QDir().mkpath(dir) || !DrawIcon(size).save(dir + QStringLiteral("/nyvora.png"), "PNG")) {
            std::fprintf(stderr, "gen_app_icon: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
