/*
 * Paints the node pictures and the new-item picture in code, 32 x 32 pixels on white.
 * NodeIconImage chooses the drawing by comparing the kind's name. The helpers for shared parts
 * leave the painter's pen and brush changed, so the order of calls within a branch matters.
 */
#include "model/U_NodeIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor Ink(30, 30, 30);
const QColor Screen(70, 130, 200);
const QColor Case(200, 200, 205);
const QColor Dark(110, 110, 120);

// Leaves the pen on Ink, which callers rely on for the shapes they draw next, and the brush on
// Screen, so they must set their own.
void Monitor(QPainter& p, int x, int y, int w, int h) {
    p.setPen(Ink);
    p.setBrush(Case);
    p.drawRect(x, y, w, h);
    p.setBrush(Screen);
    p.drawRect(x + 2, y + 2, w - 4, h - 4);
}

// Yellow at even and green at odd positions. It turns the pen off, so it comes last in a branch;
// shapes drawn after it would lose their outline.
void Leds(QPainter& p, int x, int y, int n, int step) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        p.setBrush(i % 2 ? QColor(0, 170, 0) : QColor(230, 180, 0));
        p.drawRect(x + i * step, y, 2, 2);
    }
}
} // namespace

// The names must match the comparisons in NodeIconImage exactly, case included. "Cloud" has no
// comparison there and is reached through the final else.
QStringList NodeIconKinds() {
    return {QStringLiteral("Computer"), QStringLiteral("Server"),  QStringLiteral("Router"),
            QStringLiteral("Printer"),  QStringLiteral("Hub"),     QStringLiteral("Workstation"),
            QStringLiteral("Laptop"),   QStringLiteral("Firewall"), QStringLiteral("Cloud")};
}

QImage NodeIconImage(const QString& kind) {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    if (kind == QLatin1String("Computer")) {
        Monitor(p, 5, 3, 22, 17);
        p.setBrush(Dark);
        p.drawRect(13, 20, 6, 3);
        p.setBrush(Case);
        p.drawRect(4, 24, 24, 5);
        Leds(p, 22, 26, 1, 0);
    } else if (kind == QLatin1String("Server")) {
        p.setPen(Ink);
        p.setBrush(Case);
        p.drawRect(9, 1, 14, 29);
        for (int y : {4, 10, 16}) {
            p.setBrush(Dark);
            p.drawRect(11, y, 10, 3);
        }
        Leds(p, 12, 24, 3, 3);
    } else if (kind == QLatin1String("Router")) {
        p.setPen(Ink);
        p.setBrush(QColor(40, 110, 160));
        p.drawEllipse(3, 12, 26, 14);
        p.drawRect(3, 17, 26, 4);
        p.setBrush(QColor(70, 150, 200));
        p.drawEllipse(3, 8, 26, 14);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(9, 13, 15, 17);
        p.drawLine(23, 13, 17, 17);
        p.drawLine(9, 17, 13, 13);
        p.drawLine(23, 17, 19, 13);
    } else if (kind == QLatin1String("Printer")) {
        p.setPen(Ink);
        p.setBrush(Qt::white);
        p.drawRect(9, 3, 14, 10);
        p.setBrush(Case);
        p.drawRect(3, 12, 26, 11);
        p.setBrush(Qt::white);
        p.drawRect(8, 20, 16, 9);
        p.drawLine(11, 24, 21, 24);
        Leds(p, 24, 15, 1, 0);
    } else if (kind == QLatin1String("Hub")) {
        p.setPen(Ink);
        p.setBrush(Case);
        p.drawRect(1, 11, 30, 10);
        p.setBrush(Dark);
        for (int i = 0; i < 6; ++i) p.drawRect(3 + i * 4, 15, 3, 3);
        Leds(p, 4, 12, 6, 4);
    } else if (kind == QLatin1String("Workstation")) {
        Monitor(p, 3, 2, 26, 19);
        p.setBrush(Case);
        p.drawRect(1, 23, 30, 3);
        p.setBrush(Dark);
        p.drawRect(3, 27, 26, 3);
    } else if (kind == QLatin1String("Laptop")) {
        Monitor(p, 6, 5, 20, 15);
        QPainterPath base;
        base.moveTo(6, 21);
        base.lineTo(26, 21);
        base.lineTo(30, 27);
        base.lineTo(2, 27);
        base.closeSubpath();
        p.setBrush(Case);
        p.drawPath(base);
    } else if (kind == QLatin1String("Firewall")) {
        p.setPen(Ink);
        p.setBrush(QColor(180, 60, 40));
        for (int row = 0; row < 5; ++row)
            for (int col = -1; col < 4; ++col) {
                // Bricks are 8 wide and odd rows shift by 4; column -1 fills the gap this leaves
                // on the left. Row 1, column -1 gives x = -2, so the brick is cut to start at 2
                // with width 6 - 2 = 4.
                const int x = 2 + col * 8 + (row % 2 ? 4 : 0);
                p.drawRect(std::max(2, x), 4 + row * 5, std::min(x + 8, 29) - std::max(2, x), 5);
            }
    } else {
        // Any name not matched above lands here too, so an unknown kind gives a cloud, not an
        // empty image.
        p.setPen(Ink);
        p.setBrush(QColor(225, 235, 250));
        QPainterPath cloud;
        const auto part = [](qreal x, qreal y, qreal w, qreal h, bool ellipse) {
            QPainterPath q;
            if (ellipse)
                q.addEllipse(x, y, w, h);
            else
                q.addRect(x, y, w, h);
            return q;
        };
        // Uniting the parts gives one outline; drawn separately, their edges would show inside the
        // cloud.
        cloud = part(3, 12, 12, 12, true)
                    .united(part(9, 6, 14, 14, true))
                    .united(part(17, 11, 12, 12, true))
                    .united(part(9, 16, 14, 8, false));
        p.drawPath(cloud);
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return img;
}

QImage NewItemImage() {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Ink, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(3, 3, 25, 25);
    p.setPen(QPen(QColor(0, 128, 0), 3));
    p.drawLine(16, 9, 16, 23);
    p.drawLine(9, 16, 23, 16);
    p.end();
    return img;
}
