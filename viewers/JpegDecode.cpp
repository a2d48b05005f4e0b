/*
 * Decodes JPEG bytes from memory with libjpeg into an RGB888 QImage, returning a null image on any
 * failure. The library's fatal errors are redirected to errorExit, which longjmps back to the
 * setjmp in DecodeJpeg. That branch destroys the decoder and frees the partly filled image.
 */
#include "JpegDecode.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  // Never returns to libjpeg: control resumes at the setjmp with value 1.
  std::longjmp(err->jump, 1);
}
void outputMessage(j_common_ptr) {}  // warnings stay quiet

}  // namespace

QImage DecodeJpeg(const QByteArray& data) {
  // Fewer than 4 bytes cannot hold a JPEG header, so such input is rejected before libjpeg is set
  // up.
  if (data.size() < 4) return QImage();
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  err.pub.output_message = outputMessage;
  // Everything setjmp may come back to lives outside the jump's reach.
  QImage* volatile image = new QImage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete image;
    return QImage();
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.buffered_image = FALSE;
  jpeg_start_decompress(&cinfo);
  *image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB888);
  // Huge header dimensions make QImage allocation fail, leaving a null image instead of a buffer
  // to write into.
  if (image->isNull()) {
    jpeg_destroy_decompress(&cinfo);
    delete image;
    return QImage();
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg writes 3 bytes per pixel straight into the QImage row, which matches Format_RGB888
    // with out_color_space JCS_RGB.
    JSAMPROW row = image->scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  QImage result = std::move(*image);
  delete image;
  return result;
}

QImage DecodeJpegFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QImage();
  return DecodeJpeg(f.readAll());
}
