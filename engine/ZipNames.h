#pragma once
// Member names and comments as text: the UTF-8 flag, Info-ZIP's Unicode
// extra fields, and the OEM code page rule of the engine.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

class TZipEngine;

// The UTF-8 text carried by Info-ZIP extra field `tag` (0x7075 for the name,
// 0x6375 for the comment) when its CRC-32 matches the stored bytes; nothing
// when the field is missing, malformed or stale.
std::optional<QByteArray> unicodeExtraField(const unsigned char* extra, size_t length, uint16_t tag,
                                            const QByteArray& stored);

// The text of a stored name or comment of one central header.
QString entryText(const TZipEngine& engine, const QByteArray& stored, const unsigned char* extra,
                  size_t extraLength, uint16_t tag, uint16_t flags, uint8_t hostSystem,
                  uint8_t versionMadeBy);
