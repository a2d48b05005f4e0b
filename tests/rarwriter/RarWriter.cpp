/*
 * Builds RAR 4 and RAR 5 archives byte by byte for the tests, storing every member without
 * compression. write() checks the options and passes the entries to writeRar4 or writeRar5. Those
 * frame each header with block4 or header5, can encrypt headers and data with keys derived once
 * per archive from a random salt, and append each member's data after its header. writeVolumes
 * instead spreads unencrypted members over several volumes, splitting member data where a volume
 * fills. The factory functions fill the Entry fields that the writers read, and writeFile saves
 * what write() returns.
 */
#include "RarWriter.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "RarCrypto.h"

namespace rarwriter {

namespace uc = unrar::crypto;

// A regular file entry; kind is not set here, so it keeps Entry's default.
Entry file(std::string name, std::string data, uint32_t mode, int64_t mtime) {
  Entry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.mode = mode;
  e.mtime = mtime;
  return e;
}

Entry folder(std::string name, uint32_t mode, int64_t mtime) {
  Entry e;
  e.kind = Entry::Kind::Folder;
  e.name = std::move(name);
  e.mode = mode;
  e.mtime = mtime;
  return e;
}

// The link target is kept in data: RAR 4 stores it as the member's data, RAR 5 in the redirection
// record.
Entry symlink(std::string name, std::string target, int64_t mtime) {
  Entry e;
  e.kind = Entry::Kind::Symlink;
  e.name = std::move(name);
  e.data = std::move(target);
  e.mode = 0777;
  e.mtime = mtime;
  return e;
}

// Built on symlink so the target also lands in data; only kind and mode are changed afterwards.
Entry hardlink(std::string name, std::string target, int64_t mtime) {
  Entry e = symlink(std::move(name), std::move(target), mtime);
  e.kind = Entry::Kind::Hardlink;
  e.mode = 0644;
  return e;
}

// Same fields as a hard link but with kind FileCopy; writeRar4 rejects both kinds, so they only
// reach the RAR 5 writer.
Entry filecopy(std::string name, std::string target, int64_t mtime) {
  Entry e = hardlink(std::move(name), std::move(target), mtime);
  e.kind = Entry::Kind::FileCopy;
  return e;
}

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Little-endian: the low byte is written first.
void put16(std::string& s, uint16_t v) {
  s += char(v);
  s += char(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, uint16_t(v));
  put16(s, uint16_t(v >> 16));
}
// Overwrites two bytes in place; used to fill the CRC slot that put16 reserved at the start of a
// block.
void set16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v);
  s[at + 1] = char(v >> 8);
}

// Throws instead of returning the buffer when OpenSSL cannot supply the bytes.
std::string randomBytes(size_t n) {
  std::string s(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), int(n)) != 1) throw std::runtime_error("no random bytes");
  return s;
}

// Zero padding to whole AES blocks, then AES-CBC.
std::string encrypt(std::string plain, const uint8_t* key, size_t keyBytes, const uint8_t* iv) {
  // Rounds up to a multiple of 16: 20 bytes become 32, 16 stay 16, and 0 stays 0, so empty data
  // stays empty.
  plain.resize((plain.size() + 15) & ~size_t(15), '\0');
  uc::CbcEncryptor(key, keyBytes, iv).encrypt(bytes(plain), reinterpret_cast<uint8_t*>(plain.data()), plain.size());
  return plain;
}

// Hard links, file copies and plain files all get S_IFREG; the callers OR in the permission bits.
uint32_t typeBits(const Entry& e) {
  switch (e.kind) {
    case Entry::Kind::Folder: return S_IFDIR;
    case Entry::Kind::Symlink: return S_IFLNK;
    default: return S_IFREG;
  }
}

// ------------------------------------------------------------------ RAR 4

uint32_t dosTime(int64_t unixTime) {
  // Fields are taken in local time. For 2000-01-02 03:04:06 this gives 20<<25 for the year, 1<<21,
  // 2<<16, 3<<11, 4<<5 and 6/2 = 3, so odd seconds are lost to the two-second unit.
  time_t t = time_t(unixTime);
  tm lt{};
  localtime_r(&t, &lt);
  // Years before 1980 do not fit the year field counted from 1980, so they are clamped to January
  // 1 of year 0.
  if (lt.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01
  return uint32_t(lt.tm_year - 80) << 25 | uint32_t(lt.tm_mon + 1) << 21 | uint32_t(lt.tm_mday) << 16 |
         uint32_t(lt.tm_hour) << 11 | uint32_t(lt.tm_min) << 5 | uint32_t(lt.tm_sec / 2);
}

// A block with its HEAD_CRC (low 16 bits of the CRC32 from the type byte on).
std::string block4(uint8_t type, uint16_t flags, const std::string& rest) {
  std::string h;
  // A zero placeholder for HEAD_CRC; set16 fills it after the whole block is built, because the
  // CRC also covers the size field written below.
  put16(h, 0);
  h += char(type);
  put16(h, flags);
  // HEAD_SIZE counts the 7 fixed bytes plus rest.
  put16(h, uint16_t(7 + rest.size()));
  h += rest;
  set16(h, 0, uint16_t(uc::crc32(0, h.data() + 2, h.size() - 2)));
  return h;
}

std::string writeRar4(const std::vector<Entry>& entries, const Options& o) {
  const bool encData = !o.password.empty();
  // The explicit length of 7 keeps the trailing zero byte of the marker.
  std::string out("Rar!\x1a\x07\x00", 7);

  std::string mainRest(6, '\0');  // HighPosAV, PosAV
  // Main header. 0x0080 is set only when headers are encrypted, but this block itself is always
  // written unencrypted.
  out += block4(0x73, o.encryptHeaders ? 0x0080 : 0, mainRest);

  // One salt for all headers and one for all data, each derived once.
  const std::string headerSalt = randomBytes(8), dataSalt = randomBytes(8);
  uc::Rar3Key headerKey{}, dataKey{};
  if (o.encryptHeaders) headerKey = uc::deriveRar3(o.password, bytes(headerSalt));
  if (encData) dataKey = uc::deriveRar3(o.password, bytes(dataSalt));

  // With encrypted headers, each header is preceded by the header salt and encrypted with the same
  // key and IV every time. The data that follows is appended as given, whether encrypted or not.
  auto emit = [&](const std::string& header, const std::string& data) {
    if (o.encryptHeaders) {
      out += headerSalt;
      out += encrypt(header, headerKey.key.data(), 16, headerKey.iv.data());
    } else {
      out += header;
    }
    out += data;
  };

  // All entries are checked before any member is built, so an unsupported kind throws before
  // anything is written.
  for (const Entry& e : entries)
    if (e.kind == Entry::Kind::Hardlink || e.kind == Entry::Kind::FileCopy)
      throw std::invalid_argument("hard links and file copies need RAR 5");
  for (const Entry& e : entries) {
    if (e.name.size() > 0xFFFF) throw std::invalid_argument("RAR 4 names are at most 65535 bytes");
    const bool hasData = e.kind != Entry::Kind::Folder;
    const std::string plain = hasData ? e.data : std::string();
    // Sizes go into 32-bit fields and the name length into a 16-bit field, which is why these
    // limits exist.
    if (plain.size() > 0xFFFFFFFFu) throw std::invalid_argument("member too large for this writer");
    // Folders have no data and are never encrypted, even when a password is set.
    const bool enc = encData && hasData;
    const std::string data = enc ? encrypt(plain, dataKey.key.data(), 16, dataKey.iv.data()) : plain;

    // Every member header has 0x8000. A folder adds 0x00E0, a member split from an earlier part
    // adds 0x0001, and encrypted data adds 0x0004 and 0x0400, matching the salt appended after the
    // name.
    uint16_t flags = 0x8000;
    if (e.kind == Entry::Kind::Folder) flags |= 0x00E0;
    if (e.splitBefore) flags |= 0x0001;
    if (enc) flags |= 0x0004 | 0x0400;
    std::string rest;
    // PACK_SIZE is the padded ciphertext size: 20 plain bytes are stored as 32 here, while
    // UNP_SIZE below stays 20.
    put32(rest, uint32_t(data.size()));   // PACK_SIZE
    put32(rest, uint32_t(plain.size()));  // UNP_SIZE
    rest += char(3);                      // HOST_OS: Unix
    // The CRC is taken over the plain data, not over the stored bytes.
    put32(rest, uc::crc32(0, plain.data(), plain.size()));
    put32(rest, e.noTime ? 0 : dosTime(e.mtime));
    rest += char(29);    // UNP_VER: 2.9, the version with AES-128
    rest += char(0x30);  // METHOD: stored
    put16(rest, uint16_t(e.name.size()));
    put32(rest, typeBits(e) | (e.mode & 07777));
    rest += e.name;
    if (enc) rest += dataSalt;
    emit(block4(0x74, flags, rest), data);
  }
  // End-of-archive block; like every other header it goes through emit, so with header encryption
  // it is salted and encrypted too.
  emit(block4(0x7B, 0x4000, ""), "");
  return out;
}

// ------------------------------------------------------------------ RAR 5

void vint(std::string& s, uint64_t v) {
  // Seven bits per byte, low bits first, with the high bit set on every byte except the last: 300
  // becomes 0xAC 0x02.
  while (v >= 0x80) {
    s += char(0x80 | (v & 0x7f));
    v >>= 7;
  }
  s += char(v);
}

// CRC32, header size and the header: type, flags, extra size, data size,
// type-specific fields, extra area.
std::string header5(uint64_t type, uint64_t flags, const std::string& body, const std::string& extra, uint64_t dataSize,
                    bool hasData) {
  std::string inner;
  // Flag 0x01 announces the extra-size field and 0x02 the data-size field; each field is written
  // only when its flag is set.
  if (!extra.empty()) flags |= 0x01;
  if (hasData) flags |= 0x02;
  vint(inner, type);
  vint(inner, flags);
  if (!extra.empty()) vint(inner, extra.size());
  if (hasData) vint(inner, dataSize);
  inner += body;
  inner += extra;
  std::string sized;
  // The size vint counts only the inner bytes. The CRC32 covers the size vint and inner together
  // and is placed in front of both.
  vint(sized, inner.size());
  sized += inner;
  std::string out;
  put32(out, uc::crc32(0, sized.data(), sized.size()));
  return out + sized;
}

// Extra-area record: a size vint, then the type vint and the body; the size counts the type and
// the body.
std::string record(uint64_t type, const std::string& body) {
  std::string typed;
  vint(typed, type);
  typed += body;
  std::string out;
  vint(out, typed.size());
  return out + typed;
}

std::string checkRecord(const uc::Rar5Keys& k) {
  // 12 bytes in all: the 8-byte check value followed by the first 4 bytes of its SHA-256.
  std::string check(reinterpret_cast<const char*>(k.pswCheck.data()), 8);
  uint8_t sum[32];
  // First 4 bytes of the SHA-256 of the check value.
  EVP_Digest(k.pswCheck.data(), 8, sum, nullptr, EVP_sha256(), nullptr);
  check.append(reinterpret_cast<const char*>(sum), 4);
  return check;
}

uc::Rar5Keys derive5(const std::string& password, const std::string& salt, unsigned log2) {
  uc::Rar5Keys k;
  // When deriveRar5 refuses the count given by log2, this throws so the test sees the reason.
  if (!uc::deriveRar5(password, bytes(salt), log2, k)) throw std::invalid_argument("KDF count above 2^24");
  return k;
}

std::string writeRar5(const std::vector<Entry>& entries, const Options& o) {
  const bool encData = !o.password.empty();
  std::string out("Rar!\x1a\x07\x01\x00", 8);

  const std::string headerSalt = randomBytes(16), dataSalt = randomBytes(16);
  uc::Rar5Keys headerKeys{}, dataKeys{};
  // The encryption header comes right after the marker and before the main header, unencrypted;
  // every header after it goes through emit.
  if (o.encryptHeaders) {
    headerKeys = derive5(o.password, headerSalt, o.kdfLog2);
    std::string body;
    vint(body, 0);     // version: AES-256
    vint(body, 0x01);  // check value present
    body += char(o.kdfLog2);
    body += headerSalt;
    body += checkRecord(headerKeys);
    out += header5(4, 0, body, "", 0, false);
  }
  if (encData) dataKeys = derive5(o.password, dataSalt, o.kdfLog2);

  // Each encrypted header gets a fresh random 16-byte IV written in front of it, unlike RAR 4,
  // which uses one key and IV for all headers.
  auto emit = [&](const std::string& header, const std::string& data) {
    if (o.encryptHeaders) {
      std::string iv = randomBytes(16);
      out += iv;
      out += encrypt(header, headerKeys.key.data(), 32, bytes(iv));
    } else {
      out += header;
    }
    out += data;
  };

  {
    // A damaged entry comes in an archive marked solid: that is the case
    // libarchive 3.6 cannot get out of.
    bool damaged = false;
    // A single folder entry with folderWithData is enough to set the solid flag.
    for (const Entry& e : entries) damaged |= e.kind == Entry::Kind::Folder && e.folderWithData;
    std::string body;
    vint(body, damaged ? 0x0004 : 0);  // archive flags: solid
    emit(header5(1, 0, body, "", 0, false), "");
  }

  for (const Entry& e : entries) {
    const bool isFolder = e.kind == Entry::Kind::Folder;
    const bool isLink = e.kind == Entry::Kind::Symlink || e.kind == Entry::Kind::Hardlink ||
                        e.kind == Entry::Kind::FileCopy;
    // Links keep their target in the redirection record, folders carry
    // nothing, unless the entry is the damaged kind.
    const std::string plain = isLink || (isFolder && !e.folderWithData) ? std::string() : e.data;
    // A file is encrypted even when it is empty; other kinds are encrypted only when they carry
    // data.
    const bool enc = encData && (e.kind == Entry::Kind::File || !plain.empty());
    const uint32_t crc = uc::crc32(0, plain.data(), plain.size());

    std::string extra, data = plain;
    if (enc) {
      // Each member gets its own IV but shares the data salt and keys; the record repeats the
      // salt, the KDF count and the check value in every encrypted member.
      std::string iv = randomBytes(16);
      data = encrypt(plain, dataKeys.key.data(), 32, bytes(iv));
      std::string body;
      vint(body, 0);  // version: AES-256
      // 0x02 marks keyed checksums, which go with the macCrc32 value placed in the CRC field
      // below.
      vint(body, 0x01 | (o.keyedChecksums ? 0x02 : 0));
      body += char(o.kdfLog2);
      body += dataSalt;
      body += iv;
      body += checkRecord(dataKeys);
      extra += record(0x01, body);
    }
    if (isLink) {
      std::string body;
      // Unix symlink, hard link or file copy
      vint(body, e.kind == Entry::Kind::Symlink ? 1 : e.kind == Entry::Kind::Hardlink ? 4 : 5);
      vint(body, 0);
      vint(body, e.data.size());
      body += e.data;
      extra += record(0x05, body);
    }

    std::string body;
    // 0x04 is always set, so every file header carries the CRC field written below; 0x02 is set
    // only when mtime is written.
    vint(body, (isFolder ? 0x01 : 0) | (e.noTime ? 0 : 0x02) | 0x04);  // folder, mtime, CRC32
    // The unpacked size is the plain size, while header5 receives the encrypted size as the data
    // size.
    vint(body, plain.size());
    vint(body, typeBits(e) | (e.mode & 07777));
    // mtime is stored as the low 32 bits of the Unix time.
    if (!e.noTime) put32(body, uint32_t(e.mtime));
    put32(body, enc && o.keyedChecksums ? uc::macCrc32(dataKeys, crc) : crc);
    vint(body, 0);  // compression: version 0, stored
    vint(body, 1);  // host OS: Unix
    vint(body, e.name.size());
    body += e.name;
    // libarchive wants the data area field in every file header, even empty.
    emit(header5(2, e.splitBefore ? 0x0008 : 0, body, extra, data.size(), true), data);
  }

  std::string body;
  vint(body, 0);  // not the last volume
  emit(header5(5, 0, body, "", 0, false), "");
  return out;
}

// ------------------------------------------------------------------ volumes

// One part of a member: its header (RAR 4 or RAR 5) for `part` bytes of
// data out of `size`, with the split flags and checksum given.
std::string partHeader(Format f, const Entry& e, size_t size, size_t part, bool before, bool after, uint32_t crc) {
  // In RAR 4, part goes into PACK_SIZE and the whole size into UNP_SIZE. In RAR 5, size goes into
  // the file header and part into the data-size field. 0x0001/0x0002 in RAR 4 and 0x0008/0x0010 in
  // RAR 5 mark data continued from the previous volume and into the next one.
  const bool isFolder = e.kind == Entry::Kind::Folder;
  if (f == Format::Rar4) {
    uint16_t flags = 0x8000 | (before ? 0x0001 : 0) | (after ? 0x0002 : 0) | (isFolder ? 0x00E0 : 0);
    std::string rest;
    put32(rest, uint32_t(part));
    put32(rest, uint32_t(size));
    rest += char(3);
    put32(rest, crc);
    put32(rest, e.noTime ? 0 : dosTime(e.mtime));
    rest += char(20);
    rest += char(0x30);
    put16(rest, uint16_t(e.name.size()));
    put32(rest, typeBits(e) | (e.mode & 07777));
    rest += e.name;
    return block4(0x74, flags, rest);
  }
  std::string body;
  vint(body, (isFolder ? 0x01 : 0) | (e.noTime ? 0 : 0x02) | 0x04);
  vint(body, size);
  vint(body, typeBits(e) | (e.mode & 07777));
  if (!e.noTime) put32(body, uint32_t(e.mtime));
  put32(body, crc);
  vint(body, 0);
  vint(body, 1);
  vint(body, e.name.size());
  body += e.name;
  return header5(2, (before ? 0x0008 : 0) | (after ? 0x0010 : 0), body, "", part, true);
}

}  // namespace

// Each volume holds at most dataPerVolume bytes of member data, not counting headers. Password,
// zero size and symlinks are rejected before anything is built.
std::vector<std::string> writeVolumes(const std::vector<Entry>& entries, size_t dataPerVolume, const Options& o) {
  if (!o.password.empty()) throw std::invalid_argument("volume sets are written without encryption");
  if (dataPerVolume == 0) throw std::invalid_argument("a volume must hold some data");
  for (const Entry& e : entries)
    if (e.kind == Entry::Kind::Symlink) throw std::invalid_argument("volume sets are written without links");
  const bool rar4 = o.format == Format::Rar4;
  std::vector<std::string> volumes;
  // Starts a new volume. The first one gets the 0x0100 bit in RAR 4 and no volume number in RAR 5;
  // later volumes carry their index n.
  auto open = [&] {
    const size_t n = volumes.size();
    std::string v = rar4 ? std::string("Rar!\x1a\x07\x00", 7) : std::string("Rar!\x1a\x07\x01\x00", 8);
    if (rar4) {
      v += block4(0x73, uint16_t(0x0001 | 0x0010 | (n == 0 ? 0x0100 : 0)), std::string(6, '\0'));
    } else {
      std::string body;
      vint(body, n == 0 ? 0x0001 : 0x0003);  // volume, [volume number]
      if (n) vint(body, n);
      v += header5(1, 0, body, "", 0, false);
    }
    volumes.push_back(v);
  };
  // Appends the end block to the newest volume; only the final call marks it as the last.
  auto close = [&](bool last) {
    std::string& v = volumes.back();
    if (rar4) {
      v += block4(0x7B, uint16_t(0x4000 | (last ? 0 : 0x0001)), "");
    } else {
      std::string body;
      vint(body, last ? 0 : 1);
      v += header5(5, 0, body, "", 0, false);
    }
  };
  open();
  size_t room = dataPerVolume;
  for (const Entry& e : entries) {
    const std::string data = e.kind == Entry::Kind::Folder ? std::string() : e.data;
    const uint32_t whole = uc::crc32(0, data.data(), data.size());
    size_t at = 0;
    // A do-while, so an empty member or a folder still gets one header with no data. With
    // dataPerVolume 10, a 25-byte member becomes parts of 10, 10 and 5 in three volumes: the first
    // two are split-after with the CRC of their own part, the last carries the CRC of the whole
    // member.
    do {
      // A new volume is opened only when the current one is full and data remains, so a zero-size
      // member that follows a full volume stays in that volume.
      if (room == 0 && at < data.size()) {
        close(false);
        open();
        room = dataPerVolume;
      }
      const size_t take = std::min(data.size() - at, room);
      const bool after = at + take < data.size();
      const std::string part = data.substr(at, take);
      const uint32_t crc = after ? uc::crc32(0, part.data(), part.size()) : whole;
      volumes.back() += partHeader(o.format, e, data.size(), take, at > 0, after, crc) + part;
      room -= take;
      at += take;
    } while (at < data.size());
  }
  close(true);
  return volumes;
}

std::string write(const std::vector<Entry>& entries, const Options& options) {
  // Checked here for both formats, because the header keys are derived from the password.
  if (options.encryptHeaders && options.password.empty())
    throw std::invalid_argument("header encryption needs a password");
  return options.format == Format::Rar4 ? writeRar4(entries, options) : writeRar5(entries, options);
}

bool writeFile(const std::string& path, const std::vector<Entry>& entries, const Options& options) {
  const std::string bytes = write(entries, options);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  // Returns true only if opening, writing and flushing all succeeded, since a failure at any step
  // leaves the stream failed through to the flush.
  return bool(f.flush());
}

}  // namespace rarwriter
