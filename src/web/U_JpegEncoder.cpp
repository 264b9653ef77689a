/*
 * Compresses a QImage into a JPEG held in memory. EncodeJpeg brings the image to 32-bit RGB and
 * owns all the Qt objects, while Compress drives libjpeg row by row and turns a fatal library
 * error into a false return.
 */
#include "web/U_JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {
struct TErrorManager {
    // Base must stay the first member: libjpeg hands back a pointer to it, and ErrorExit casts
    // that to the whole struct to reach Jump.
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

void ErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<TErrorManager*>(cinfo->err);
    std::longjmp(e->Jump, 1);
}

void NoMessage(j_common_ptr) {}

// libjpeg's longjmp must not cross C++ objects with destructors: everything with one lives
// outside this function.
bool Compress(const QImage& img, int quality, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    TErrorManager err;
    cinfo.err = jpeg_std_error(&err.Base);
    // libjpeg's standard error_exit ends the process, so it is replaced by the jump.
    err.Base.error_exit = ErrorExit;
    err.Base.output_message = NoMessage;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    cinfo.input_components = 4;
    // Format_RGB32 is 0xffRRGGBB per pixel, which is B,G,R,X in memory on little-endian machines.
    cinfo.in_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
} // namespace

QByteArray EncodeJpeg(const QImage& image, int quality) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return QByteArray();
    const QImage img = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    // Starting from null makes jpeg_mem_dest allocate the buffer with malloc, so the bytes are
    // copied into the result and the buffer is released with free, not delete.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = Compress(img, quality, &buffer, &size);
    QByteArray result;
    if (ok && buffer) result = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return result;
}
