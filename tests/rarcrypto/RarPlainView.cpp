/*
 * Turns encrypted RAR 4 and RAR 5 archives into unencrypted archives of the same format, then
 * reads archives through libarchive. plainRar4 and plainRar5 walk headers in order from the
 * signature: once a header that enables header encryption is seen, every later header is
 * decrypted; member data is decrypted with keys from per-call caches keyed by password and salt;
 * encryption fields are stripped, sizes and flags rewritten, and each header's CRC recomputed.
 * Parsing problems raise the local Bad exception, which each entry function turns into
 * PlainResult::error. readWithLibarchive collects each entry's name, metadata and, for regular
 * files, data.
 */
#include "RarPlainView.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "RarCrypto.h"

namespace rartest {

namespace uc = unrar::crypto;

namespace {

// Only this type is caught in plainRar4 and plainRar5; exceptions of other types propagate to the
// caller.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Little-endian, bounds-checked; get32 composes two of these.
uint16_t get16(const std::string& s, size_t at) {
  if (at + 2 > s.size()) throw Bad("truncated");
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}
uint32_t get32(const std::string& s, size_t at) {
  if (at + 4 > s.size()) throw Bad("truncated");
  return uint32_t(get16(s, at)) | uint32_t(get16(s, at + 2)) << 16;
}
// Unchecked writes: the caller must already have `at + 2` (or `+ 4`) bytes in `s`.
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v);
  s[at + 1] = char(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, uint16_t(v));
  put16(s, at + 2, uint16_t(v >> 16));
}
void append32(std::string& s, uint32_t v) {
  s.append(4, '\0');
  put32(s, s.size() - 4, v);
}
// Tests `n` against the remaining length rather than `at + n`, so a huge `n` cannot wrap around.
std::string sub(const std::string& s, size_t at, size_t n) {
  if (at > s.size() || n > s.size() - at) throw Bad("truncated");
  return s.substr(at, n);
}

// Decrypts into a fresh string with a new CBC chain from `iv`; the input must be whole 16-byte
// blocks.
std::string decrypt(const std::string& in, const uint8_t* key, size_t keyBytes, const uint8_t* iv) {
  if (in.size() % 16) throw Bad("encrypted size not a multiple of 16");
  std::string out(in.size(), '\0');
  uc::CbcDecryptor d(key, keyBytes, iv);
  d.decrypt(bytes(in), reinterpret_cast<uint8_t*>(out.data()), in.size());
  return out;
}

// Rounds up to a multiple of 16: 7 → 16, 16 → 16, 17 → 32.
size_t pad16(size_t n) { return (n + 15) & ~size_t(15); }

// ------------------------------------------------------------------ RAR 4

const char kSig4[] = "Rar!\x1a\x07\x00";

// Skips the two stored CRC bytes; `header` must be at least 2 bytes long.
uint16_t headCrc4(const std::string& header) { return uint16_t(uc::crc32(0, header.data() + 2, header.size() - 2)); }

// Each salt's key is derived once per conversion. The NUL separates password and salt in the map
// key; returned references stay valid because std::map never moves its nodes on insertion.
struct Rar3KeyCache {
  std::map<std::string, uc::Rar3Key> keys;
  const uc::Rar3Key& get(const std::string& password, const std::string& salt) {
    auto it = keys.find(password + '\0' + salt);
    if (it == keys.end()) it = keys.emplace(password + '\0' + salt, uc::deriveRar3(password, bytes(salt))).first;
    return it->second;
  }
};

}  // namespace

PlainResult plainRar4(const std::string& in, const PasswordFor& password) {
  PlainResult r;
  try {
    if (in.compare(0, 7, std::string(kSig4, 7)) != 0) throw Bad("not a RAR 4 archive");
    std::string out(kSig4, 7);
    Rar3KeyCache cache;
    bool encryptedHeaders = false;
    std::string headerPassword;
    // First header starts right after the 7-byte signature.
    size_t pos = 7;
    while (pos < in.size()) {
      std::string header;
      if (encryptedHeaders) {
        std::string salt = sub(in, pos, 8);
        const uc::Rar3Key& k = cache.get(headerPassword, salt);
        // Only the first block is decrypted to learn the header size (offset 5); the whole padded
        // header is then decrypted again from the same IV, as CBC needs the chain from its start.
        std::string first = decrypt(sub(in, pos + 8, 16), k.key.data(), 16, k.iv.data());
        uint16_t size = get16(first, 5);
        // A wrong key gives garbage: a size that cannot be is a CRC failure too.
        if (size < 7 || pos + 8 + pad16(size) > in.size()) throw Bad("bad header CRC");
        std::string all = decrypt(sub(in, pos + 8, pad16(size)), k.key.data(), 16, k.iv.data());
        header = all.substr(0, size);
        pos += 8 + pad16(size);
        if (get16(header, 0) != headCrc4(header)) throw Bad("bad header CRC");
      } else {
        uint16_t size = get16(in, pos + 5);
        // Under 7 bytes there is no room for CRC, type, flags and size.
        if (size < 7) throw Bad("bad header size");
        header = sub(in, pos, size);
        pos += size;
        if (get16(header, 0) != headCrc4(header)) throw Bad("bad header CRC");
      }
      uint8_t type = uint8_t(header[2]);
      uint16_t flags = get16(header, 3);
      uint64_t dataSize = 0;
      // Types 0x74 and 0x7a, or any header with flag 0x8000, are followed by data whose size is at
      // offset 7; flag 0x100 adds its high 32 bits at offset 32.
      if (type == 0x74 || type == 0x7a || (flags & 0x8000)) {
        dataSize = get32(header, 7);
        if ((type == 0x74 || type == 0x7a) && (flags & 0x100)) dataSize |= uint64_t(get32(header, 32)) << 32;
      }
      std::string data = sub(in, pos, dataSize);
      pos += dataSize;

      // Headers after this one are encrypted with the password asked for "". The flag is cleared
      // so the output main header describes plain headers.
      if (type == 0x73 && (flags & 0x0080)) {
        encryptedHeaders = true;
        headerPassword = password("");
        put16(header, 3, flags & ~0x0080);
      }
      if (type == 0x74) {
        PlainMember m;
        size_t nameSize = get16(header, 26);
        // The name starts at 32, or at 40 when the two 4-byte high-size fields are present.
        size_t nameAt = 32 + ((flags & 0x100) ? 8 : 0);
        std::string name = sub(header, nameAt, nameSize);
        // Only the part before any NUL is the member name passed to `password`.
        m.name = name.substr(0, name.find('\0'));
        m.storedCrc = get32(header, 16);
        // Flag 0x0004 marks encrypted data and needs the salt (flag 0x0400), which follows the
        // name; the salt is cut from the header and both flags cleared.
        if (flags & 0x0004) {
          if (!(flags & 0x0400)) throw Bad("encrypted member without salt");
          m.encrypted = true;
          std::string salt = sub(header, nameAt + nameSize, 8);
          const uc::Rar3Key& k = cache.get(password(m.name), salt);
          data = decrypt(data, k.key.data(), 16, k.iv.data());
          header.erase(nameAt + nameSize, 8);
          flags &= ~(0x0004 | 0x0400);
          // Decrypted data is padded to 16 bytes; a stored member is cut back to its unpacked size
          // (offset 11, high part at 36), which then also becomes its packed size.
          if (uint8_t(header[25]) == 0x30) {  // stored: drop the padding
            uint64_t unp = get32(header, 11) | ((flags & 0x100) ? uint64_t(get32(header, 36)) << 32 : 0);
            data.resize(unp);
            put32(header, 7, uint32_t(unp));
            if (flags & 0x100) put32(header, 32, uint32_t(unp >> 32));
          }
          put16(header, 3, flags);
          // The header shrank by the removed salt.
          put16(header, 5, uint16_t(header.size()));
        }
        r.members.push_back(m);
      }
      // Recomputed for every header after any edit, including the cleared main-header flag.
      put16(header, 0, headCrc4(header));
      out += header;
      out += data;
      // Type 0x7b ends the walk; bytes after it are not copied.
      if (type == 0x7b) break;
    }
    r.archive = std::move(out);
    r.ok = true;
  } catch (const Bad& e) {
    r.error = e.what();
  }
  return r;
}

// ------------------------------------------------------------------ RAR 5

namespace {

const char kSig5[] = "Rar!\x1a\x07\x01\x00";

// Seven bits per byte, least significant first, high bit meaning more follows: 0x96 0x01 gives
// 0x16 | 1 << 7 = 150. More than ten bytes is an error; `at` ends past the last byte.
uint64_t vint(const std::string& s, size_t& at) {
  uint64_t v = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (at >= s.size()) throw Bad("truncated");
    uint8_t b = uint8_t(s[at++]);
    v |= uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  throw Bad("bad vint");
}

// Inverse of vint: 150 → 0x96 0x01.
void putVint(std::string& s, uint64_t v) {
  while (v >= 0x80) {
    s += char(0x80 | (v & 0x7f));
    v >>= 7;
  }
  s += char(v);
}

// Compressed RAR 5 data is a chain of blocks; libarchive goes on reading
// blocks after the one marked last while the data area has bytes left, so the
// padding of decrypted data has to go. Block header: flags (bit 6: last; bits
// 3-5: size field bytes - 1), checksum, block size.
size_t compressedLength(const std::string& d) {
  size_t at = 0;
  while (at + 2 < d.size()) {
    uint8_t flags = uint8_t(d[at]);
    // E.g. flags 0x48: (0x48 >> 3) & 7 = 1, so a 2-byte size field, and bit 6 marks the last
    // block; the next block starts 2 + 2 + size bytes on.
    size_t n = ((flags >> 3) & 7) + 1;
    // An impossible size-field width or a header running past the data stops the walk and keeps
    // all bytes.
    if (n > 3 || at + 2 + n > d.size()) break;
    size_t size = 0;
    for (size_t k = 0; k < n; ++k) size |= size_t(uint8_t(d[at + 2 + k])) << (8 * k);
    at += 2 + n + size;
    // Clamped in case the last block claims more bytes than remain.
    if (flags & 0x40) return std::min(at, d.size());
  }
  return d.size();
}

struct Header5 {
  uint64_t type = 0, flags = 0;
  std::string body;   // type-specific fields
  std::string extra;  // the extra area
  uint64_t dataSize = 0;
};

// body of the header: from the type field to the end (what HeaderSize counts).
Header5 parse5(const std::string& h) {
  Header5 r;
  size_t at = 0;
  r.type = vint(h, at);
  r.flags = vint(h, at);
  // Flag bit 0 announces the extra-area size, bit 1 the data size; the extra area is the tail of
  // the header.
  uint64_t extraSize = (r.flags & 1) ? vint(h, at) : 0;
  r.dataSize = (r.flags & 2) ? vint(h, at) : 0;
  // Checked before subtracting so both substrings stay in range.
  if (extraSize > h.size() - at) throw Bad("bad extra size");
  r.body = h.substr(at, h.size() - at - extraSize);
  r.extra = h.substr(h.size() - extraSize);
  return r;
}

std::string serialize5(const Header5& h) {
  std::string inner;
  // Bits 0 and 1 are recomputed from the content; a data-size field that was present is kept even
  // when the size is now 0.
  uint64_t flags = h.flags & ~uint64_t(3);
  if (!h.extra.empty()) flags |= 1;
  if (h.dataSize || (h.flags & 2)) flags |= 2;
  putVint(inner, h.type);
  putVint(inner, flags);
  if (flags & 1) putVint(inner, h.extra.size());
  if (flags & 2) putVint(inner, h.dataSize);
  inner += h.body;
  inner += h.extra;
  std::string sized;
  // CRC-32 covers the size vint and everything after it, and is written little-endian before them.
  putVint(sized, inner.size());
  sized += inner;
  std::string out;
  append32(out, uc::crc32(0, sized.data(), sized.size()));
  return out + sized;
}

struct Rar5KeyCache {
  std::map<std::string, uc::Rar5Keys> keys;
  const uc::Rar5Keys& get(const std::string& password, const std::string& salt, unsigned log2) {
    // log2 is part of the key because the same password and salt with another count give other
    // keys.
    std::string id = password + '\0' + salt + char(log2);
    auto it = keys.find(id);
    if (it == keys.end()) {
      uc::Rar5Keys k;
      if (!uc::deriveRar5(password, bytes(salt), log2, k)) throw Bad("KDF count too large");
      it = keys.emplace(id, k).first;
    }
    return it->second;
  }
};

}  // namespace

PlainResult plainRar5(const std::string& in, const PasswordFor& password) {
  PlainResult r;
  try {
    if (in.compare(0, 8, std::string(kSig5, 8)) != 0) throw Bad("not a RAR 5 archive");
    std::string out(kSig5, 8);
    Rar5KeyCache cache;
    // Points into `cache`, whose map nodes stay put for the whole call.
    const uc::Rar5Keys* headerKeys = nullptr;
    size_t pos = 8;
    while (pos < in.size()) {
      std::string raw;  // CRC + size + header
      if (headerKeys) {
        std::string iv = sub(in, pos, 16);
        // An encrypted header is a 16-byte IV then CRC, size and header encrypted together; the
        // first block reveals the size vint after the 4-byte CRC.
        std::string first = decrypt(sub(in, pos + 16, 16), headerKeys->key.data(), 32, bytes(iv));
        size_t at = 4;
        uint64_t size = vint(first, at);
        if (size > in.size()) throw Bad("bad header size");
        // E.g. a one-byte size vint (at = 5) and size 40 give 45 bytes, padded to 48.
        size_t total = pad16(at + size);
        std::string all = decrypt(sub(in, pos + 16, total), headerKeys->key.data(), 32, bytes(iv));
        raw = all.substr(0, at + size);
        pos += 16 + total;
      } else {
        // Plain header: 4-byte CRC, size vint, then `size` header bytes.
        size_t at = pos + 4;
        uint64_t size = vint(in, at);
        raw = sub(in, pos, at - pos + size);
        pos = at + size;
      }
      if (get32(raw, 0) != uc::crc32(0, raw.data() + 4, raw.size() - 4)) throw Bad("bad header CRC");
      size_t at = 4;
      // Steps over the size vint so parse5 gets the header from its type field.
      vint(raw, at);
      Header5 h = parse5(raw.substr(at));
      std::string data = sub(in, pos, h.dataSize);
      pos += h.dataSize;

      // Body: version, flags, one log2 byte, 16-byte salt, and a 12-byte check record when flag 1
      // is set. A record that fails validCheckRecord is not compared against the password.
      if (h.type == 4) {  // archive encryption header
        size_t b = 0;
        vint(h.body, b);  // version
        uint64_t cflags = vint(h.body, b);
        unsigned log2 = uint8_t(sub(h.body, b, 1)[0]);
        std::string salt = sub(h.body, b + 1, 16);
        headerKeys = &cache.get(password(""), salt, log2);
        if (cflags & 1) {
          std::string check = sub(h.body, b + 17, 12);
          if (uc::validCheckRecord(bytes(check)) && !uc::matchesCheck(*headerKeys, bytes(check)))
            throw Bad("bad password");
        }
        continue;  // the plain archive has no encryption header
      }
      // Types 2 and 3 share this layout and are both decrypted, but only type 2 is listed in
      // `members`.
      if (h.type == 2 || h.type == 3) {
        PlainMember m;
        size_t b = 0;
        uint64_t fflags = vint(h.body, b);
        uint64_t unp = vint(h.body, b);
        vint(h.body, b);  // attributes
        if (fflags & 2) b += 4;
        // With file flag 4 the 4-byte CRC sits here; crcAt is kept to rewrite or remove it below.
        size_t crcAt = b;
        if (fflags & 4) {
          m.storedCrc = get32(h.body, b);
          b += 4;
        }
        uint64_t comp = vint(h.body, b);
        vint(h.body, b);  // host OS
        uint64_t nameLen = vint(h.body, b);
        m.name = sub(h.body, b, nameLen);

        std::string extra;
        size_t e = 0;
        // Each extra record is a size vint counting from its type field onward; type-1 records are
        // dropped and all others copied verbatim.
        while (e < h.extra.size()) {
          size_t recStart = e;
          uint64_t recSize = vint(h.extra, e);
          size_t recBody = e;
          if (recSize > h.extra.size() - recBody) throw Bad("bad extra record");
          uint64_t recType = vint(h.extra, e);
          if (recType == 1) {
            vint(h.extra, e);  // version
            uint64_t cflags = vint(h.extra, e);
            unsigned log2 = uint8_t(sub(h.extra, e, 1)[0]);
            // After log2 come the 16-byte salt, the 16-byte IV, and at e + 33 the optional check
            // record.
            std::string salt = sub(h.extra, e + 1, 16);
            std::string iv = sub(h.extra, e + 17, 16);
            const uc::Rar5Keys& k = cache.get(password(m.name), salt, log2);
            if (cflags & 1) {
              std::string check = sub(h.extra, e + 33, 12);
              if (uc::validCheckRecord(bytes(check)) && !uc::matchesCheck(k, bytes(check))) throw Bad("bad password");
            }
            m.encrypted = true;
            m.keys = k;
            data = decrypt(data, k.key.data(), 32, bytes(iv));
            // Bits 7–9 of the compression info being 0 selects stored data, cut to its unpacked
            // size; compressed data is cut after its last block.
            if (((comp >> 7) & 7) == 0) data.resize(unp);  // stored: drop the padding
            else data.resize(compressedLength(data));
            h.dataSize = data.size();
            // Encryption flag 2 means the stored CRC is keyed. Stored data gets the real CRC of
            // the plaintext; for compressed data the field is removed and file flag 4 cleared,
            // re-encoding the flags vint at the body's start.
            if ((cflags & 2) && (fflags & 4)) {
              m.keyedCrc = true;
              if (((comp >> 7) & 7) == 0) {
                std::string fixed = h.body;
                put32(fixed, crcAt, uc::crc32(0, data.data(), data.size()));
                h.body = fixed;
              } else {  // unknown until decompressed: leave it out
                std::string body = h.body.substr(0, crcAt) + h.body.substr(crcAt + 4);
                size_t f = 0;
                std::string flagsVint;
                vint(body, f);
                putVint(flagsVint, fflags & ~uint64_t(4));
                h.body = flagsVint + body.substr(f);
              }
            }
          } else {
            extra += h.extra.substr(recStart, recBody - recStart + recSize);
          }
          // Jumps by the record size, so unread trailing fields of a record are skipped.
          e = recBody + recSize;
        }
        h.extra = extra;
        if (h.type == 2) r.members.push_back(m);
      }
      out += serialize5(h);
      out += data;
      // Type 5 ends the walk; bytes after it are not copied.
      if (h.type == 5) break;
    }
    r.archive = std::move(out);
    r.ok = true;
  } catch (const Bad& e) {
    r.error = e.what();
  }
  return r;
}

// ------------------------------------------------------------------ libarchive

ReadResult readWithLibarchive(const std::string& archiveBytes, bool readData) {
  ReadResult r;
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  // Only the RAR 4 and RAR 5 readers are enabled.
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  if (archive_read_open_memory(a.get(), archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK) {
    r.error = archive_error_string(a.get()) ? archive_error_string(a.get()) : "open failed";
    return r;
  }
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // Warnings are accepted; only worse return codes stop the read.
    if (rc < ARCHIVE_WARN) {
      r.error = archive_error_string(a.get()) ? archive_error_string(a.get()) : "header read failed";
      return r;
    }
    ReadEntry e;
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    e.name = name ? name : "";
    const char* link = archive_entry_symlink_utf8(entry);
    if (!link) link = archive_entry_symlink(entry);
    e.symlink = link ? link : "";
    e.size = archive_entry_size(entry);
    e.mode = archive_entry_mode(entry);
    e.mtime = archive_entry_mtime(entry);
    e.encrypted = archive_entry_is_data_encrypted(entry) > 0;
    // Only regular files have data to read (libarchive's RAR 5 reader fails a
    // data read on a folder).
    if (readData && AE_IFREG == archive_entry_filetype(entry)) {
      char buf[8192];
      for (;;) {
        la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
        // The partially read entry is still recorded, with `ok` left false.
        if (n < 0) {
          r.error = archive_error_string(a.get()) ? archive_error_string(a.get()) : "data read failed";
          r.entries.push_back(e);
          return r;
        }
        if (n == 0) break;
        e.data.append(buf, size_t(n));
      }
    }
    r.entries.push_back(std::move(e));
  }
  r.ok = true;
  return r;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Throws runtime_error rather than Bad, so it is not turned into a result error.
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string fixture(const std::string& name) { return readFile(std::string(TOVRIK_RAR_FIXTURES) + "/" + name); }

}  // namespace rartest
