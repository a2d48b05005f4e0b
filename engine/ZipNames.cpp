#include "ZipNames.h"

#include <zlib.h>

#include "CodePage.h"
#include "ZipDir.h"
#include "ZipEng.h"

namespace {

bool isAscii(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

QString TZipEngine::ConvertOemName(const QByteArray& text, uint8_t hostSystem,
                                   uint8_t versionMadeBy) const {
  // Only bytes of 128 and above differ between the code pages.
  if (isAscii(text)) return QString::fromLatin1(text);
  const bool fromOem = (CodePage == cpAuto && hostSystem == zipdir::HostFat) ||
                       hostSystem == zipdir::HostHpfs ||
                       (hostSystem == zipdir::HostNtfs && versionMadeBy == 50) || CodePage == cpOEM;
  return fromOem ? tovrik::oemToText(text) : tovrik::localToText(text);
}

std::optional<QByteArray> unicodeExtraField(const unsigned char* extra, size_t length, uint16_t tag,
                                            const QByteArray& stored) {
  size_t pos = 0;
  while (length - pos >= 4) {
    const uint16_t id = zipdir::get16(extra + pos);
    const size_t size = zipdir::get16(extra + pos + 2);
    pos += 4;
    if (size > length - pos) break;
    // Version 1, CRC-32 of the stored bytes, then the UTF-8 text.
    if (id == tag && size >= 5 && extra[pos] == 1) {
      const uint32_t crc = zipdir::get32(extra + pos + 1);
      const uLong actual =
          crc32(0L, reinterpret_cast<const Bytef*>(stored.constData()), uInt(stored.size()));
      if (crc == uint32_t(actual))
        return QByteArray(reinterpret_cast<const char*>(extra + pos + 5), qsizetype(size - 5));
      return std::nullopt;
    }
    pos += size;
  }
  return std::nullopt;
}

QString entryText(const TZipEngine& engine, const QByteArray& stored, const unsigned char* extra,
                  size_t extraLength, uint16_t tag, uint16_t flags, uint8_t hostSystem,
                  uint8_t versionMadeBy) {
  if (flags & zipdir::FlagUtf8) return QString::fromUtf8(stored);
  if (extraLength >= 9) {
    if (auto utf8 = unicodeExtraField(extra, extraLength, tag, stored)) return QString::fromUtf8(*utf8);
  }
  return engine.ConvertOemName(stored, hostSystem, versionMadeBy);
}
