/*
 * Writes small ZIP archives byte by byte for tests. Each member normally becomes a local header
 * followed by its data, and a matching central header is collected beside it. After the last
 * member come the central directory and the end record. CraftMember can override sizes, CRC,
 * method and offset, so damaged archives can be built on purpose. Members with a password are
 * encrypted with the traditional ZIP cipher before their sizes are written. craftZip returns the
 * bytes with each local offset and the central directory offset, which tests use to patch fields
 * afterwards.
 */
#include "ZipCraft.h"

#include <zlib.h>

namespace enginetest {

namespace {
// Little-endian, as all ZIP fields are; only the low 16 bits of v are written.
void u16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void u32(std::string& s, uint32_t v) {
  u16(s, v & 0xFFFF);
  u16(s, v >> 16);
}
// Traditional ZIP encryption: the three keys start at fixed values, take in the password first,
// and then each plaintext byte.
struct Cipher {
  uint32_t k[3] = {0x12345678, 0x23456789, 0x34567890};
  // One byte step of reflected CRC-32, using the same polynomial as zlib's crc32.
  static uint32_t crcByte(uint32_t c, uint8_t b) {
    c ^= b;
    for (int i = 0; i < 8; ++i) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
  }
  void update(uint8_t p) {
    k[0] = crcByte(k[0], p);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = crcByte(k[2], uint8_t(k[1] >> 24));
  }
  std::string encrypt(const std::string& in) {
    std::string out = in;
    for (auto& c : out) {
      // The key-stream byte comes from k[2] alone; the keys then advance with the plain byte, so a
      // decrypter must keep the same order.
      uint32_t t = (k[2] | 2) & 0xFFFF;
      uint8_t plain = uint8_t(c);
      c = char(plain ^ uint8_t((t * (t ^ 1)) >> 8));
      update(plain);
    }
    return out;
  }
};
}  // namespace

std::string rawDeflate(const std::string& data, int level) {
  z_stream z{};
  // Negative window bits ask zlib for raw deflate, with no zlib header or checksum, which is how
  // ZIP stores data.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from deflateBound plus slack, so a single Z_FINISH call can finish the
  // whole stream.
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

CraftedZip craftZip(const std::vector<CraftMember>& members, const std::string& prefix) {
  CraftedZip z;
  std::string& s = z.bytes;
  s = prefix;
  std::string cd;
  for (const auto& m : members) {
    std::string packed = m.deflate ? rawDeflate(m.data) : m.data;
    // 0xFFFF means not set; the method is then 8 for deflated data and 0 for stored data.
    uint16_t method = m.method != 0xFFFF ? m.method : (m.deflate ? 8 : 0);
    // The CRC is taken over the uncompressed data, not over packed.
    uint32_t crc = m.statedCrc >= 0
                       ? uint32_t(m.statedCrc)
                       : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size())));
    uint16_t flags = 0;
    if (!m.password.empty()) {
      Cipher c;
      for (unsigned char ch : m.password) c.update(ch);
      // The 12-byte encryption header: 11 fixed bytes plus the high byte of the CRC, the check
      // byte a reader compares after decrypting.
      std::string header = "0123456789A";
      header.push_back(char(crc >> 24));
      // The header is encrypted together with the data, so the written compressed size is 12 bytes
      // larger than packed was before.
      packed = c.encrypt(header + packed);
      flags = 1;
    }
    uint32_t size = m.statedSize >= 0 ? uint32_t(m.statedSize) : uint32_t(m.data.size());
    // Offsets count from the start of the file, prefix included.
    uint32_t offset = m.centralOnlyAt >= 0 ? uint32_t(m.centralOnlyAt) : uint32_t(s.size());
    z.localOffsets.push_back(offset);
    auto common = [&](std::string& h) {
      u16(h, 20);
      u16(h, flags);
      u16(h, method);
      u16(h, 0x6000);  // 12:00
      u16(h, 0x5A21);  // 2025-01-01
      u32(h, crc);
      u32(h, uint32_t(packed.size()));
      u32(h, size);
      u16(h, uint32_t(m.name.size()));
      u16(h, 0);
    };
    // A member with centralOnlyAt gets neither a local header nor data.
    if (m.centralOnlyAt < 0) {
      u32(s, 0x04034B50);
      common(s);
      s += m.name;
      s += packed;
    }
    u32(cd, 0x02014B50);
    // Version made by: host 3, Unix, in the high byte when a mode is given, so readers treat the
    // external attributes as a Unix mode.
    u16(cd, m.unixMode ? (3 << 8) | 20 : 20);
    common(cd);
    u16(cd, 0);
    u16(cd, 0);
    u16(cd, 0);
    // The Unix mode goes in the high 16 bits of the external attributes.
    u32(cd, m.unixMode << 16);
    u32(cd, offset);
    cd += m.name;
  }
  // The central directory starts right after the last member's data.
  z.cdOffset = uint32_t(s.size());
  s += cd;
  u32(s, 0x06054B50);
  u16(s, 0);
  u16(s, 0);
  // The count for this disk equals the total, since the archive is a single disk.
  u16(s, uint32_t(members.size()));
  u16(s, uint32_t(members.size()));
  u32(s, uint32_t(cd.size()));
  u32(s, z.cdOffset);
  u16(s, 0);
  return z;
}

}  // namespace enginetest
