#pragma once
// JPEG decoding with libjpeg-turbo: 24-bit RGB (grey pictures too), full
// size, the accurate integer DCT, no fancy upsampling or block smoothing.
#include <QImage>
#include <QString>

// A null image when the data is not a JPEG picture the library can decode.
QImage DecodeJpeg(const QByteArray& data);
QImage DecodeJpegFile(const QString& path);
