// The block walk against what libarchive hands out: continuations, damaged
// tails, sizes no archiver writes, volume sets (split entries, missing and
// special volumes), entries without a time, and stopping inside an entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "Helpers.h"
#include "RarWriter.h"

using namespace unrartest;
using rarwriter::Format;

namespace {

const Format kFormats[] = {Format::Rar4, Format::Rar5};
const char* fmtName(Format f) { return f == Format::Rar4 ? "RAR4" : "RAR5"; }
rarwriter::Options opts(Format f) {
  rarwriter::Options o;
  o.format = f;
  return o;
}

uint32_t crcOf(const std::string& d) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
}

// Data that differs from block to block (stored: packed size = size).
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return s;
}

Options extractTo(const std::string& dest) {
  Options o;
  o.op = RAR_EXTRACT;
  o.dest = dest;
  return o;
}

// The code that ended an archive: the open's, else the walk's.
int failure(const Session& s) { return s.openResult ? s.openResult : s.end; }

// A first entry said to continue one from a previous volume, in an archive
// of one volume, continues nothing; so does a continuation after an entry
// of another name or one that does not go on. Each is damage: the walk ends
// there, and nothing is extracted under a name that is not its own.
TEST(UnrarWalk, ContinuationOfNothingIsBadData) {
  for (Format f : kFormats) {
    struct Case {
      const char* what;
      std::vector<rarwriter::Entry> entries;
      size_t goodBefore;  // entries that come out whole before the damage
    };
    auto cont = [](rarwriter::Entry e) {
      e.splitBefore = true;
      return e;
    };
    const std::string script = "#!/bin/sh\necho owned\n";
    const Case cases[] = {
        {"first entry",
         {cont(rarwriter::file("README.txt", "Read me first.\n")), rarwriter::file("run.sh", script)},
         0},
        {"after another name",
         {rarwriter::file("a.txt", "aaaa"), cont(rarwriter::file("README.txt", "Read me first.\n")),
          rarwriter::file("run.sh", script)},
         1},
        {"same name, not going on",
         {rarwriter::file("a.txt", "aaaa"), cont(rarwriter::file("a.txt", "bbbb")), rarwriter::file("run.sh", script)},
         1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fmtName(f)) + ": " + c.what);
      TempDir t;
      ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", c.entries, opts(f)));
      Session s = run(t / "a.rar", extractTo(t / "out"));
      EXPECT_EQ(failure(s), ERAR_BAD_DATA);
      ASSERT_LE(s.members.size(), c.goodBefore + 1);
      for (size_t i = 0; i < s.members.size(); ++i) {
        if (i < c.goodBefore) {
          EXPECT_EQ(s.members[i].result, 0) << s.members[i].name;
        } else {
          EXPECT_NE(s.members[i].result, 0) << s.members[i].name;
        }
      }
      EXPECT_FALSE(fs::exists(t / "out/README.txt"));
      EXPECT_FALSE(fs::exists(t / "out/run.sh"));
      // Listing ends the same way.
      Options l;
      l.mode = RAR_OM_LIST;
      l.op = RAR_SKIP;
      Session ls = run(t / "a.rar", l);
      EXPECT_EQ(failure(ls), ERAR_BAD_DATA);
      EXPECT_LE(ls.members.size(), c.goodBefore);
    }
  }
}

// Names that the walk and libarchive spell differently are still the same
// entry's: a Windows RAR 5 archive's backslashes (libarchive keeps them)
// and bytes that are no UTF-8. The record's fields (CRC, method) stay.
TEST(UnrarWalk, NamesSpelledDifferentlyStillPair) {
  auto vint = [](uint64_t v) {
    std::string out;
    do {
      uint8_t b = v & 0x7f;
      v >>= 7;
      out += char(v ? (b | 0x80) : b);
    } while (v);
    return out;
  };
  auto le32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
    return s;
  };
  auto block = [&](unsigned type, const std::string& fields, const std::string& data = {}) {
    std::string h = vint(type) + vint(data.empty() ? 0 : 0x0002);
    if (!data.empty()) h += vint(data.size());
    h = vint(h.size() + fields.size()) + h + fields;
    return le32(crcOf(h)) + h + data;
  };
  auto member = [&](const std::string& name, const std::string& data, unsigned host) {
    return block(2,
                 vint(0x0002 | 0x0004) + vint(data.size()) + vint(0x20) + le32(1600000000) + le32(crcOf(data)) +
                     vint(0) + vint(host) + vint(name.size()) + name,
                 data);
  };
  TempDir t;
  writeFile(t / "w.rar", std::string("Rar!\x1a\x07\x01\x00", 8) + block(1, vint(0)) + member("dir\\a.txt", "hello", 0) +
                             member("b\xff.txt", "bb", 1) + block(5, vint(0)));
  Session s = run(t / "w.rar", extractTo(t / "out"));
  EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
  ASSERT_EQ(s.members.size(), 2u);
  EXPECT_EQ(s.members[0].name, "dir/a.txt");
  EXPECT_EQ(s.members[0].crc, crcOf("hello"));
  EXPECT_EQ(s.members[0].method, 0x30u);
  EXPECT_EQ(s.members[1].crc, crcOf("bb"));
  for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
  EXPECT_EQ(readFile(t / "out/dir/a.txt"), "hello");
}

// Everything after the main header (or after the first member) zeroed: the
// walk stops at bytes that are no block, before any end-of-archive block.
TEST(UnrarWalk, ZeroedTailIsBadData) {
  for (Format f : kFormats) {
    const std::vector<rarwriter::Entry> entries = {rarwriter::file("a.txt", "first member"),
                                                   rarwriter::file("b.txt", pattern(3000, 1)),
                                                   rarwriter::file("c.txt", "third")};
    const std::string bytes = rarwriter::write(entries, opts(f));
    // Where the main header ends (RAR 4: signature and a 13-byte block;
    // RAR 5: signature, CRC, size 3, type, flags, archive flags) and where
    // the first member's data ends.
    const size_t afterMain = f == Format::Rar4 ? 7 + 13 : 8 + 4 + 1 + 3;
    const size_t afterFirst = bytes.find("first member") + std::strlen("first member");
    struct Case {
      const char* what;
      size_t from;
      size_t whole;  // members that still test OK
    } cases[] = {{"after the main header", afterMain, 0}, {"after the first member", afterFirst, 1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fmtName(f)) + ": " + c.what);
      std::string zeroed = bytes;
      std::fill(zeroed.begin() + long(c.from), zeroed.end(), '\0');
      TempDir t;
      writeFile(t / "z.rar", zeroed);
      Session s = run(t / "z.rar");
      EXPECT_EQ(failure(s), ERAR_BAD_DATA);
      size_t ok = 0;
      for (const auto& m : s.members) ok += m.result == 0;
      EXPECT_EQ(ok, c.whole);
    }
    // The whole archive, and one with zeros after its end block, are fine.
    TempDir t;
    writeFile(t / "w.rar", bytes + std::string(64, '\0'));
    Session s = run(t / "w.rar");
    EXPECT_EQ(s.openResult, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
    EXPECT_EQ(s.members.size(), 3u);
  }
}

std::string base64(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    if (ch == '=') break;
    acc = (acc << 6) | uint32_t(abc.find(ch));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  return out;
}

// Sizes that cannot be right are refused before libarchive allocates for
// them (it asked malloc for 2^63 bytes for the first, a RAR 4 link whose
// packed size says 0x7fffffff00000000), as damage, not as a lack of memory.
TEST(UnrarWalk, SizesNoArchiverWritesAreBadData) {
  const std::string found = base64(
      "UmFyIRoHAHWldAABKQAAAAAAAAAAAAMAAAAAAAAAAAAAAQAAoAAA////fwAAAAB4/f39/f39/f39/f39/f39/f39/f39/f39/f39"
      "/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39/f39");
  ASSERT_EQ(found.size(), 132u);

  // A RAR 4 link made by the writer, its packed size raised past its file:
  // larger than any path, and then past what libarchive takes as signed.
  std::string link = rarwriter::write({rarwriter::symlink("l", "target.txt")}, opts(Format::Rar4));
  auto withPack = [&](uint32_t low, uint32_t high) {
    std::string b = link;
    const size_t h = 7 + 13;  // the file header, after the signature and the main header
    uint16_t flags = uint16_t(uint8_t(b[h + 3]) | uint8_t(b[h + 4]) << 8);
    // Room for the high 32 bits of both sizes after the fixed fields.
    std::string extra(8, '\0');
    for (int i = 0; i < 4; ++i) extra[size_t(i)] = char(high >> (8 * i));
    b.insert(h + 32, extra);
    flags |= 0x0100;
    b[h + 3] = char(flags & 0xff);
    b[h + 4] = char(flags >> 8);
    const uint16_t size = uint16_t(uint8_t(b[h + 5]) | uint8_t(b[h + 6]) << 8) + 8;
    b[h + 5] = char(size & 0xff);
    b[h + 6] = char(size >> 8);
    for (int i = 0; i < 4; ++i) b[h + 7 + size_t(i)] = char(low >> (8 * i));
    uint32_t c = crcOf(b.substr(h + 2, size - 2));
    b[h] = char(c & 0xff);
    b[h + 1] = char((c >> 8) & 0xff);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"found by the fuzzer", found},
      {"link data of 1 GiB", withPack(1u << 30, 0)},
      {"packed size of 2^63", withPack(0, 0x80000000u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    writeFile(t / "s.rar", c.bytes);
    for (unsigned mode : {unsigned(RAR_OM_LIST), unsigned(RAR_OM_EXTRACT)}) {
      Options o;
      o.mode = mode;
      o.op = mode == RAR_OM_LIST ? RAR_SKIP : RAR_TEST;
      HangGuard guard(60);
      Session s = run(t / "s.rar", o);
      EXPECT_EQ(failure(s), ERAR_BAD_DATA) << "mode " << mode;
      EXPECT_TRUE(s.members.empty());
    }
  }
  // The link as written is fine.
  TempDir t;
  writeFile(t / "l.rar", link);
  Session s = run(t / "l.rar", extractTo(t / "out"));
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].result, 0);
  EXPECT_EQ(fs::read_symlink(t / "out/l"), "target.txt");
}

// A member spread over three volumes lists the packed size of all its parts
// and the whole member's checksum, and extracts whole.
TEST(UnrarWalk, SplitEntryShowsAllItsParts) {
  for (Format f : kFormats) {
    SCOPED_TRACE(fmtName(f));
    const std::string big = pattern(10000, 7);
    const auto volumes = rarwriter::writeVolumes(
        {rarwriter::file("small.txt", "small"), rarwriter::file("big.bin", big), rarwriter::file("tail.txt", "tail")},
        4000, opts(f));
    ASSERT_EQ(volumes.size(), 3u);
    TempDir t;
    for (size_t i = 0; i < volumes.size(); ++i)
      writeFile(t / ("set.part" + std::to_string(i + 1) + ".rar"), volumes[i]);
    for (unsigned mode : {unsigned(RAR_OM_LIST), unsigned(RAR_OM_EXTRACT)}) {
      Options o = extractTo(t / "out");
      o.mode = mode;
      Session s = run(t / "set.part1.rar", o);
      EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
      ASSERT_EQ(s.members.size(), 3u);
      EXPECT_EQ(s.members[1].name, "big.bin");
      EXPECT_EQ(s.members[1].packed, big.size());
      EXPECT_EQ(s.members[1].size, big.size());
      EXPECT_EQ(s.members[1].crc, crcOf(big));
      for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
    }
    EXPECT_EQ(readFile(t / "out/big.bin"), big);
    EXPECT_EQ(readFile(t / "out/tail.txt"), "tail");
  }
}

// Volumes that end between entries: the next volume's entries follow
// (libarchive's RAR 4 reader took the end block of the first for the end).
TEST(UnrarWalk, VolumesEndingBetweenEntries) {
  for (Format f : kFormats) {
    SCOPED_TRACE(fmtName(f));
    const auto volumes = rarwriter::writeVolumes(
        {rarwriter::file("a.bin", pattern(1000, 1)), rarwriter::file("b.bin", pattern(1000, 2)),
         rarwriter::file("c.bin", pattern(1500, 3))},
        1000, opts(f));
    ASSERT_EQ(volumes.size(), 4u);
    TempDir t;
    for (size_t i = 0; i < volumes.size(); ++i) writeFile(t / ("v.part" + std::to_string(i + 1) + ".rar"), volumes[i]);
    Session s = run(t / "v.part1.rar", extractTo(t / "out"));
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
    ASSERT_EQ(s.members.size(), 3u);
    for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
    EXPECT_EQ(readFile(t / "out/b.bin"), pattern(1000, 2));
    EXPECT_EQ(readFile(t / "out/c.bin"), pattern(1500, 3));
  }
}

// A missing middle volume fails the entry that needs it; a FIFO or a folder
// named like a volume is no volume (and is never opened for reading, where
// a FIFO would block).
TEST(UnrarWalk, MissingAndSpecialVolumesFailTheirEntry) {
  for (Format f : kFormats) {
    const auto volumes = rarwriter::writeVolumes(
        {rarwriter::file("a.bin", pattern(2500, 1)), rarwriter::file("b.bin", pattern(2500, 2)),
         rarwriter::file("c.bin", pattern(2500, 3))},
        1000, opts(f));
    ASSERT_GE(volumes.size(), 6u);
    enum class Hole { Missing, Fifo, Folder };
    for (Hole hole : {Hole::Missing, Hole::Fifo, Hole::Folder}) {
      SCOPED_TRACE(std::string(fmtName(f)) + " hole " + std::to_string(int(hole)));
      TempDir t;
      for (size_t i = 0; i < volumes.size(); ++i)
        if (i != 3) writeFile(t / ("set.part" + std::to_string(i + 1) + ".rar"), volumes[i]);
      const std::string fourth = t / "set.part4.rar";
      if (hole == Hole::Fifo) {
        ASSERT_EQ(mkfifo(fourth.c_str(), 0600), 0);
      }
      if (hole == Hole::Folder) fs::create_directory(fourth);
      HangGuard guard(60);
      Session s = run(t / "set.part1.rar", extractTo(t / "out"));
      ASSERT_FALSE(s.members.empty());
      EXPECT_EQ(s.members.back().result, ERAR_EOPEN) << s.members.back().name;
      bool asked = false;
      for (const auto& [name, mode] : s.volumeCalls) asked |= name == fourth && mode == RAR_VOL_ASK;
      EXPECT_TRUE(asked);
      EXPECT_EQ(readFile(t / "out/a.bin"), pattern(2500, 1));
      EXPECT_FALSE(fs::exists(t / "out/b.bin"));
    }
  }
  // A FIFO as the archive itself.
  TempDir t;
  ASSERT_EQ(mkfifo((t / "fifo.rar").c_str(), 0600), 0);
  HangGuard guard(60);
  EXPECT_EQ(run(t / "fifo.rar").openResult, ERAR_EOPEN);
}

// An entry without a modification time is listed with none (DOS time 0) and
// extracted with the time of its writing, not a date made of that 0.
TEST(UnrarWalk, EntryWithoutTimeKeepsTheTimeOfItsWriting) {
  for (Format f : kFormats) {
    SCOPED_TRACE(fmtName(f));
    rarwriter::Entry timeless = rarwriter::file("none.txt", "no time");
    timeless.noTime = true;
    rarwriter::Entry folder = rarwriter::folder("dir");
    folder.noTime = true;
    TempDir t;
    ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", {timeless, folder, rarwriter::file("dated.txt", "x")}, opts(f)));
    const time_t before = time(nullptr);
    Session s = run(t / "a.rar", extractTo(t / "out"));
    ASSERT_EQ(s.members.size(), 3u);
    EXPECT_EQ(s.members[0].fileTime, 0u);
    for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
    struct stat st {};
    ASSERT_EQ(stat((t / "out/none.txt").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before - 5);
    ASSERT_EQ(stat((t / "out/dir").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before - 5);
    ASSERT_EQ(stat((t / "out/dated.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000);
  }
}

// Stopping from the data procedure (0, or -1 as the callback stops) or the
// callback (-1) inside a large member: the member fails, nothing of it is
// left, and the walk goes no further into it.
int stopAnswer = 0;
int PASCAL stoppingDataProc(unsigned char*, int) { return stopAnswer; }

TEST(UnrarWalk, StoppingInsideAMemberLeavesNothing) {
  const std::string big = pattern(3 << 20, 5);
  TempDir t;
  ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", {rarwriter::file("big.bin", big), rarwriter::file("next.txt", "n")},
                                   opts(Format::Rar5)));
  struct Case {
    const char* what;
    bool viaCallback;
    int answer;
  } cases[] = {{"data procedure 0", false, 0}, {"data procedure -1", false, -1}, {"callback -1", true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = t / (std::string("out") + (c.viaCallback ? "cb" : "") + std::to_string(c.answer));
    fs::create_directories(out);
    int result = -1;
    if (c.viaCallback) {
      Options o = extractTo(out);
      o.dataAnswer = c.answer;
      o.opFor = [](const Member& m) { return m.name == "big.bin" ? RAR_EXTRACT : RAR_SKIP; };
      Session s = run(t / "a.rar", o);
      ASSERT_FALSE(s.members.empty());
      result = s.members[0].result;
      EXPECT_LT(s.dataBytes, big.size());
    } else {
      std::string name = t / "a.rar";
      RAROpenArchiveDataEx od;
      std::memset(&od, 0, sizeof od);
      od.ArcName = name.data();
      od.OpenMode = RAR_OM_EXTRACT;
      HANDLE h = RAROpenArchiveEx(&od);
      ASSERT_NE(h, nullptr);
      stopAnswer = c.answer;
      RARSetProcessDataProc(h, stoppingDataProc);
      auto hd = std::make_unique<RARHeaderDataEx>();
      std::memset(hd.get(), 0, sizeof *hd);
      ASSERT_EQ(RARReadHeaderEx(h, hd.get()), 0);
      std::string dest = out;
      result = RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr);
      RARCloseArchive(h);
    }
    EXPECT_EQ(result, ERAR_UNKNOWN);
    EXPECT_TRUE(tree(out).empty()) << tree(out).front();
  }
}

}  // namespace
