#pragma once
// JPEG compression of the network picture through libjpeg-turbo, straight from the image's
// pixel rows (no intermediate copy).
#include <QByteArray>
#include <QImage>

// Compresses image at quality (1..100) with the library's standard settings; empty on failure.
// Safe to call from any thread.
QByteArray EncodeJpeg(const QImage& image, int quality = 100);
