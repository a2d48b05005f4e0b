/*
 * Builds small ZIP archives in memory so tests can read them or damage them at known positions.
 * build() writes each member's local header, name and data. It then writes one central header per
 * member, carrying that member's extra field and comment, and finally the end record and the
 * archive comment. Along the way it records where the directory, each central header and the end
 * record start. Header fields go through zipformat's encoders, and CRCs come from zlib's crc32
 * started from 0.
 */
#include "ZipFixture.h"

#include <QFile>
#include <zlib.h>
#include "TestFiles.h"

namespace fx {

void put16(QByteArray& b, int64_t pos, uint16_t v) {
  zipformat::put16(reinterpret_cast<unsigned char*>(b.data() + pos), v);
}

void put32(QByteArray& b, int64_t pos, uint32_t v) {
  zipformat::put32(reinterpret_cast<unsigned char*>(b.data() + pos), v);
}

uint32_t crc32Of(const QByteArray& b) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
}

Member member(const QByteArray& name, const QByteArray& data) {
  Member m;
  m.name = name;
  m.data = data;
  return m;
}

Archive build(const std::vector<Member>& members, const QByteArray& comment, uint32_t offsetBase) {
  Archive a;
  std::vector<uint32_t> offsets;
  for (const Member& m : members) {
    // The offset is taken before this member's header is appended, so it points at that header;
    // with offsetBase 100 the first member is recorded at 100.
    offsets.push_back(uint32_t(a.bytes.size()) + offsetBase);
    zipformat::LocalHeader h;
    h.flags = m.flags;
    h.dosDateTime = m.dosDateTime;
    h.crc = crc32Of(m.data);
    h.packedSize = h.unpackedSize = uint32_t(m.data.size());
    h.nameLength = uint16_t(m.name.size());
    unsigned char raw[zipformat::LocalHeaderSize];
    h.encode(raw);
    a.bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
    a.bytes += m.name;
    a.bytes += m.data;
  }
  a.directoryPos = a.bytes.size();
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    a.centralPos.push_back(a.bytes.size());
    zipformat::CentralHeader h;
    h.versionMadeBy = m.madeBy;
    h.hostSystem = m.host;
    h.flags = m.flags;
    h.dosDateTime = m.dosDateTime;
    h.crc = crc32Of(m.data);
    h.packedSize = h.unpackedSize = uint32_t(m.data.size());
    h.nameLength = uint16_t(m.name.size());
    h.extraLength = uint16_t(m.extra.size());
    h.commentLength = uint16_t(m.comment.size());
    h.localHeaderOffset = offsets[i];
    unsigned char raw[zipformat::CentralHeaderSize];
    h.encode(raw);
    a.bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
    a.bytes += m.name + m.extra + m.comment;
  }
  a.endPos = a.bytes.size();
  zipformat::EndRecord e;
  e.entriesOnDisk = e.totalEntries = uint16_t(members.size());
  // The directory size is the span from the first central header to the end record, so it covers
  // every name, extra field and comment appended in the loop above.
  e.directorySize = uint32_t(a.endPos - a.directoryPos);
  e.directoryOffset = uint32_t(a.directoryPos) + offsetBase;
  e.commentLength = uint16_t(comment.size());
  unsigned char raw[zipformat::EndRecordSize];
  e.encode(raw);
  a.bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
  a.bytes += comment;
  return a;
}

QByteArray unicodeExtra(uint16_t tag, const QByteArray& stored, const QByteArray& utf8) {
  // Nine header bytes: the tag, the data size, a version byte of 1 and the CRC of the stored name.
  // The size counts the version byte, the CRC and the UTF-8 name, so "readme.txt" gives 5 + 10 =
  // 15.
  QByteArray b(9, '\0');
  put16(b, 0, tag);
  put16(b, 2, uint16_t(5 + utf8.size()));
  b[4] = 1;
  put32(b, 5, crc32Of(stored));
  return b + utf8;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  testfiles::writeFile(path, bytes);
  return path;
}

}  // namespace fx
