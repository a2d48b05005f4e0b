#pragma once
// Pictures made at test time: GIF (also animated; Qt reads GIF but cannot
// write it), JPEG and BMP.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A GIF of width x height with frames frames of two colours; each frame
// paints a different column black so the frames differ.
inline QByteArray MakeGif(int width, int height, int frames) {
  QByteArray g("GIF89a");
  auto u16 = [&](int v) {
    g += char(v & 0xff);
    g += char((v >> 8) & 0xff);
  };
  u16(width);
  u16(height);
  g += char(0x80);  // global colour table of 2 entries
  g += char(0);
  g += char(0);
  g += QByteArray("\xff\xff\xff\x00\x00\x00", 6);
  if (frames > 1) g += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (int f = 0; f < frames; ++f) {
    g += QByteArray("\x21\xf9\x04\x00", 4);
    u16(10);  // delay: a tenth of a second
    g += char(0);
    g += char(0);
    g += char(0x2c);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    g += char(0);
    // LZW with a clear code before every pixel keeps the codes 3 bits wide.
    g += char(2);  // minimum code size
    QByteArray data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
      acc |= uint32_t(code) << bits;
      bits += 3;
      while (bits >= 8) {
        data += char(acc & 0xff);
        acc >>= 8;
        bits -= 8;
      }
    };
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        put(4);
        put(x == f % width ? 1 : 0);
      }
    put(5);
    if (bits > 0) data += char(acc & 0xff);
    for (int i = 0; i < data.size(); i += 255) {
      const QByteArray block = data.mid(i, 255);
      g += char(block.size());
      g += block;
    }
    g += char(0);
  }
  g += char(0x3b);
  return g;
}

inline QByteArray EncodeImage(int width, int height, const char* format) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.setPixel(x, y, qRgb(x * 5 % 256, y * 7 % 256, 128));
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return out;
}
