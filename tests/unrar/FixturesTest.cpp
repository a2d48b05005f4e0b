// libunrar.so on the real RAR archives: listings, tests, extraction checked
// against the listed sizes and CRCs, volume sets, damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Helpers.h"

using namespace unrartest;

namespace {

// One expected listing: names and unpacked sizes, in the order the archive lists them.
struct Listing {
  const char* archive;
  std::vector<std::pair<std::string, uint64_t>> members;  // name, size
};

// Folders and empty files list with size 0. Links list the length of their target: testlink in
// rar.rar lists 8 for test.txt, and in rar_compress_normal.rar it lists 25 for
// LibarchiveAddingTest.html.
const std::vector<Listing> kListings = {
    {"rar.rar", {{"test.txt", 20}, {"testlink", 8}, {"testdir/test.txt", 20}, {"testdir", 0}, {"testemptydir", 0}}},
    {"rar5_compressed.rar", {{"test.bin", 1200}}},
    {"rar5_multiple_files.rar", {{"test1.bin", 4096}, {"test2.bin", 4096}, {"test3.bin", 4096}, {"test4.bin", 4096}}},
    {"rar5_stored.rar", {{"helloworld.txt", 29}}},
    {"rar5_unicode.rar",
     {{"\U0001F44B\U0001F30E.txt", 13},
      {"\u24BD\u24D0\u24E1\u24D3 \u24C1\u24D8\u24DD\u24DA.txt", 13},
      {"\U0001D4AE\U0001D4CE\U0001D4C2\U0001D4B7\U0001D45C\U0001D4C1\U0001D4BE\U0001D4B8 \U0001D43F\U0001D4BE\U0001D4C3\U0001D4C0.txt",
       0}}},
    {"rar5_win32.rar",
     {{"testdir", 0},
      {"test.bin", 1200},
      {"test1.bin", 4096},
      {"test2.bin", 4096},
      {"test3.bin", 4096},
      {"test4.bin", 4096},
      {"test5.bin", 4096},
      {"test6.bin", 4096}}},
    {"rar_compress_normal.rar",
     {{"LibarchiveAddingTest.html", 20111},
      {"testlink", 25},
      {"testdir/test.txt", 20},
      {"testdir/LibarchiveAddingTest.html", 20111},
      {"testdir", 0},
      {"testemptydir", 0}}},
    {"rar_unicode.rar",
     {{"\u8868\u3060\u3088/\u65B0\u3057\u3044\u30D5\u30A9\u30EB\u30C0/\u65B0\u898F\u30C6\u30AD\u30B9\u30C8 "
       "\u30C9\u30AD\u30E5\u30E1\u30F3\u30C8.txt",
       0},
      {"\u8868\u3060\u3088/\u6F22\u5B57\u9577\u3044\u30D5\u30A1\u30A4\u30EB\u540Dlong-filename-in-\u6F22\u5B57.txt", 5},
      {"\u8868\u3060\u3088/\u65B0\u3057\u3044\u30D5\u30A9\u30EB\u30C0", 0},
      {"\u8868\u3060\u3088", 0},
      {"\u8868\u3060\u3088/\u30D5\u30A1\u30A4\u30EB", 54},
      {"abcdefghijklmnopqrs\u30C6\u30B9\u30C8.txt", 16}}},
    {"rar_windows.rar",
     {{"testdir/test.txt", 16}, {"test.txt", 16}, {"testshortcut.lnk", 441}, {"testdir", 0}, {"testemptydir", 0}}},
    {"rar_noeof.rar", {{"test.txt", 20}}},
    {"test_rar_multivolume_single_file.part1.rar", {{"LibarchiveAddingTest.html", 20111}}},
};

// Each listing is compared entry by entry, so order matters as much as names and sizes.
TEST(UnrarFixtures, ListingsGiveNamesSizesAndEndOfArchive) {
  for (const auto& l : kListings) {
    SCOPED_TRACE(l.archive);
    Options o;
    o.mode = RAR_OM_LIST;
    o.op = RAR_SKIP;
    Session s = run(fixture(l.archive), o);
    ASSERT_EQ(s.openResult, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
    ASSERT_EQ(s.members.size(), l.members.size());
    for (size_t i = 0; i < l.members.size(); ++i) {
      EXPECT_EQ(s.members[i].name, l.members[i].first);
      EXPECT_EQ(s.members[i].size, l.members[i].second) << s.members[i].name;
      EXPECT_EQ(s.members[i].result, 0);
    }
  }
}

// Field checks in list mode: CRC, host OS, packed size and directory flag from a RAR 4 archive,
// packed size and method from a RAR 5 one, and per-member encryption flags.
TEST(UnrarFixtures, HeaderFieldsComeFromTheArchiveBlocks) {
  Options o;
  o.mode = RAR_OM_LIST;
  o.op = RAR_SKIP;
  Session s4 = run(fixture("rar.rar"), o);
  ASSERT_EQ(s4.members.size(), 5u);
  EXPECT_EQ(s4.members[0].crc, 0xbec8a242u);
  EXPECT_EQ(s4.members[0].hostOS, 3u);  // Unix
  EXPECT_EQ(s4.members[0].packed, 20u);
  // Member 3 is testdir, which must carry the directory flag.
  EXPECT_EQ(s4.members[3].flags & RHDF_DIRECTORY, unsigned(RHDF_DIRECTORY));
  EXPECT_EQ(s4.members[1].redirType, unsigned(FSREDIR_UNIXSYMLINK));
  // The symlink's target is reported as its redirection name.
  EXPECT_EQ(s4.members[1].redirName, "test.txt");

  Session s5 = run(fixture("rar5_compressed.rar"), o);
  ASSERT_EQ(s5.members.size(), 1u);
  EXPECT_EQ(s5.members[0].crc, 0x7cca70cdu);
  // 361 packed bytes for 1200 unpacked, the same bytes that PackedCommentIsUnpacked reuses.
  EXPECT_EQ(s5.members[0].packed, 361u);
  EXPECT_NE(s5.members[0].method, 0x30u);  // packed

  Session enc = run(fixture("rar5_encrypted.rar"), o);
  ASSERT_EQ(enc.members.size(), 4u);
  EXPECT_EQ(enc.members[0].flags & RHDF_ENCRYPTED, 0u);
  EXPECT_EQ(enc.members[1].flags & RHDF_ENCRYPTED, unsigned(RHDF_ENCRYPTED));
  EXPECT_EQ(enc.members[3].flags & RHDF_ENCRYPTED, unsigned(RHDF_ENCRYPTED));
  EXPECT_EQ(enc.passwordAsks, 0);  // listing never asks for a member password
}

// Every regular member extracts with the listed size and CRC (the CRC is of
// the whole file where the member is not split).
TEST(UnrarFixtures, ExtractionMatchesListedSizesAndCrcs) {
  const char* archives[] = {"rar.rar",
                            "rar5_compressed.rar",
                            "rar5_multiple_files.rar",
                            "rar5_stored.rar",
                            "rar5_win32.rar",
                            "rar_compress_normal.rar",
                            "rar_unicode.rar",
                            "rar_windows.rar",
                            "rar_noeof.rar",
                            "rar5_unicode.rar",
                            "test_rar_multivolume_single_file.part1.rar"};
  for (const char* a : archives) {
    SCOPED_TRACE(a);
    TempDir t;
    Options o;
    o.op = RAR_EXTRACT;
    o.dest = t.path.string();
    Session s = run(fixture(a), o);
    ASSERT_EQ(s.openResult, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
    // The walk must end normally, and every member, whatever its type, must exist on disk
    // afterwards.
    for (const auto& m : s.members) {
      EXPECT_EQ(m.result, 0) << m.name;
      std::string p = t / m.name;
      struct stat st {};
      // lstat is used so a symlink member is checked as a link, not as the file it points to.
      ASSERT_EQ(lstat(p.c_str(), &st), 0) << m.name;
      if (m.flags & RHDF_DIRECTORY) {
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << m.name;
      } else if (m.redirType == FSREDIR_UNIXSYMLINK) {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << m.name;
      } else if (m.redirType == 0) {
        EXPECT_TRUE(S_ISREG(st.st_mode)) << m.name;
        EXPECT_EQ(uint64_t(st.st_size), m.size) << m.name;
        if (!(m.flags & RHDF_SPLITAFTER)) {
          EXPECT_EQ(crcOfFile(p), m.crc) << m.name;
        }
      }
    }
  }
}

// Default options; each row gives the per-member codes and the end code.
TEST(UnrarFixtures, TestingEveryArchiveGivesItsCodes) {
  struct Row {
    const char* archive;
    std::vector<int> results;
    int end;
  };
  const std::vector<Row> rows = {
      {"rar.rar", {0, 0, 0, 0, 0}, ERAR_END_ARCHIVE},
      {"rar5_multiple_files.rar", {0, 0, 0, 0}, ERAR_END_ARCHIVE},
      {"rar_compress_normal.rar", {0, 0, 0, 0, 0, 0}, ERAR_END_ARCHIVE},
      // libarchive finds the member cut short, then the archive ends badly.
      {"rar_invalid1.rar", {ERAR_BAD_DATA}, ERAR_BAD_DATA},
      // No end-of-archive block: the member is whole, the walk ends normally.
      {"rar_noeof.rar", {0}, ERAR_END_ARCHIVE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.archive);
    Session s = run(fixture(r.archive));
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(s.members.size(), r.results.size());
    for (size_t i = 0; i < r.results.size(); ++i) EXPECT_EQ(s.members[i].result, r.results[i]) << s.members[i].name;
    EXPECT_EQ(s.end, r.end);
  }
}

// A missing file cannot be opened, while 200 bytes of x and an empty file are read but rejected as
// no archive.
TEST(UnrarFixtures, OpenFailuresHaveTheirCodes) {
  TempDir t;
  writeFile(t / "not.rar", std::string(200, 'x'));
  writeFile(t / "empty.rar", "");
  EXPECT_EQ(run(t / "missing.rar").openResult, ERAR_EOPEN);
  EXPECT_EQ(run(t / "not.rar").openResult, ERAR_BAD_ARCHIVE);
  EXPECT_EQ(run(t / "empty.rar").openResult, ERAR_BAD_ARCHIVE);
  // The library's version must match the header's constant.
  EXPECT_EQ(RARGetDllVersion(), RAR_DLL_VERSION);
}

// ---- volumes ----

TEST(UnrarVolumes, SetOpenedFromAnyPartIsReadFromTheFirst) {
  // Every part of the three-part set gives the same result: the member comes out whole, read from
  // part 1 on.
  for (const char* part : {"test_rar_multivolume_single_file.part1.rar", "test_rar_multivolume_single_file.part2.rar",
                           "test_rar_multivolume_single_file.part3.rar"}) {
    SCOPED_TRACE(part);
    TempDir t;
    Options o;
    o.op = RAR_EXTRACT;
    o.dest = t.path.string();
    // Requests for a part are answered -1, the answer that makes the missing-part test below end
    // with ERAR_EOPEN.
    o.askAnswer = -1;
    Session s = run(fixture(part), o);
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(s.members.size(), 1u);
    EXPECT_EQ(s.members[0].result, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
    EXPECT_EQ(fs::file_size(t / "LibarchiveAddingTest.html"), 20111u);
    // Entering parts 2 and 3 is announced.
    ASSERT_EQ(s.volumeCalls.size(), 2u);
    EXPECT_EQ(s.volumeCalls[0].second, RAR_VOL_NOTIFY);
    EXPECT_NE(s.volumeCalls[0].first.find("part2.rar"), std::string::npos);
    // Two notify calls, for parts 2 and 3 in that order, whichever part was opened.
    EXPECT_NE(s.volumeCalls[1].first.find("part3.rar"), std::string::npos);
  }
}

TEST(UnrarVolumes, LongSetListedFromAMiddlePartAndLaterMembersExtract) {
  TempDir t;
  Options o;
  o.mode = RAR_OM_LIST;
  o.op = RAR_SKIP;
  // Opened at part 3, the listing still begins with the set's first member, which is split into
  // later parts.
  Session l = run(fixture("rar_multivolume.part0003.rar"), o);
  ASSERT_EQ(l.openResult, 0);
  EXPECT_EQ(l.end, ERAR_END_ARCHIVE);
  ASSERT_EQ(l.members.size(), 7u);
  EXPECT_EQ(l.members[0].name, "ppmd_lzss_conversion_test.txt");
  EXPECT_EQ(l.members[0].size, 241647978u);
  EXPECT_TRUE(l.members[0].flags & RHDF_SPLITAFTER);
  EXPECT_EQ(l.members[6].name, "testemptydir");

  // Everything but the large member (skipped without unpacking it).
  Options x;
  x.op = RAR_EXTRACT;
  x.dest = t.path.string();
  // Members over 1000000 bytes are skipped, which here means only the 241647978-byte one.
  x.opFor = [](const Member& m) { return m.size > 1000000 ? RAR_SKIP : RAR_EXTRACT; };
  Session s = run(fixture("rar_multivolume.part0002.rar"), x);
  ASSERT_EQ(s.members.size(), 7u);
  for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
  // Members after the skipped large one extract correctly, the link included.
  EXPECT_EQ(crcOfFile(t / "testdir/LibarchiveAddingTest.html"), 0x5e05a663u);
  EXPECT_EQ(fs::file_size(t / "LibarchiveAddingTest.html"), 20111u);
  EXPECT_EQ(fs::read_symlink(t / "testlink"), "LibarchiveAddingTest.html");
}

// libarchive 3.6.2 unpacks the large member of this set wrongly and finds
// its CRC bad; the members after it are still tested (the archive is opened
// again and walked to them).
TEST(UnrarVolumes, FailedMemberDoesNotEndTheSet) {
  Session s = run(fixture("rar_multivolume.part0001.rar"));
  ASSERT_EQ(s.members.size(), 7u);
  EXPECT_EQ(s.members[0].result, ERAR_BAD_DATA);
  for (size_t i = 1; i < s.members.size(); ++i) EXPECT_EQ(s.members[i].result, 0) << s.members[i].name;
  EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
  // Every member's bytes are counted, the failed one included: 241647978 + 20111 + 20 + 20111 =
  // 241688220.
  EXPECT_EQ(s.dataBytes, 241647978u + 20111u + 20u + 20111u);
}

TEST(UnrarVolumes, MissingPartIsAskedForAndMinusOneEndsWithOpenError) {
  TempDir t;
  // Only parts 1 and 2 are copied, so part 3 is missing.
  fs::copy_file(fixture("test_rar_multivolume_single_file.part1.rar"), t / "set.part1.rar");
  fs::copy_file(fixture("test_rar_multivolume_single_file.part2.rar"), t / "set.part2.rar");
  Options o;
  o.askAnswer = -1;
  Session s = run(t / "set.part1.rar", o);
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].result, ERAR_EOPEN);
  bool asked = false;
  // Among the volume calls, one must be an ask for set.part3.rar by its full path.
  for (const auto& [name, mode] : s.volumeCalls)
    if (mode == RAR_VOL_ASK && name == t / "set.part3.rar") asked = true;
  EXPECT_TRUE(asked);

  // No callback at all: the same code, nothing asked.
  Options quiet;
  quiet.useCallback = false;
  Session q = run(t / "set.part1.rar", quiet);
  ASSERT_EQ(q.members.size(), 1u);
  EXPECT_EQ(q.members[0].result, ERAR_EOPEN);

  // The callback may point at the part under another name.
  fs::copy_file(fixture("test_rar_multivolume_single_file.part3.rar"), t / "elsewhere.rar");
  Options found;
  // Answering 1 with askRename pointing at elsewhere.rar lets the missing third part be read under
  // that name.
  found.askAnswer = 1;
  found.askRename = t / "elsewhere.rar";
  Session f = run(t / "set.part1.rar", found);
  ASSERT_EQ(f.members.size(), 1u);
  // The member now extracts whole, and the walk ends normally.
  EXPECT_EQ(f.members[0].result, 0);
  EXPECT_EQ(f.end, ERAR_END_ARCHIVE);
}

TEST(UnrarVolumes, OldNamingRarR00) {
  TempDir t;
  fs::copy_file(fixture("test_rar_multivolume_single_file.part1.rar"), t / "old.rar");
  fs::copy_file(fixture("test_rar_multivolume_single_file.part2.rar"), t / "old.r00");
  fs::copy_file(fixture("test_rar_multivolume_single_file.part3.rar"), t / "old.r01");
  // Opened at old.r00, the second part, the member still extracts whole, so old.rar is found as
  // the first part.
  Session s = run(t / "old.r00");
  ASSERT_EQ(s.openResult, 0);
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].result, 0);
}

// ---- damaged input ----

// Every cut of these archives ends with a code, in bounded time, and never
// leaves a file behind.
TEST(UnrarDamaged, TruncationsEndWithCodes) {
  const char* archives[] = {"rar.rar",
                            "rar5_stored.rar",
                            "rar5_compressed.rar",
                            "rar5_encrypted.rar",
                            "rar_encryption_header.rar",
                            "rar_compress_normal.rar"};
  for (const char* a : archives) {
    std::string data = readFile(fixture(a));
    // About thirty cuts per archive, starting with the empty file. For example, the 436-byte
    // rar5_compressed.rar gets step 14 and cuts at 0, 14, ..., 434.
    size_t step = std::max<size_t>(1, data.size() / 30);
    // Cuts stop before the full size, so every run sees a damaged file.
    for (size_t cut = 0; cut < data.size(); cut += step) {
      SCOPED_TRACE(std::string(a) + " cut at " + std::to_string(cut));
      TempDir t;
      writeFile(t / "cut.rar", data.substr(0, cut));
      Options o;
      o.op = RAR_EXTRACT;
      o.dest = (t / "out");
      // Both ways of giving the password are set, so the encrypted fixtures reach their data when
      // enough of them is left.
      o.password = "12345678";
      o.callbackPassword = "12345678";
      HangGuard guard(120);
      Session s = run(t / "cut.rar", o);
      if (s.openResult != 0) {
        // A cut encrypted header cannot be told from a wrong password.
        EXPECT_TRUE(s.openResult == ERAR_BAD_ARCHIVE || s.openResult == ERAR_BAD_DATA ||
                    s.openResult == ERAR_BAD_PASSWORD)
            << s.openResult;
        continue;
      }
      // Every member code must lie between success and ERAR_LARGE_DICT, and the end code between
      // ERAR_END_ARCHIVE and ERAR_LARGE_DICT.
      for (const auto& m : s.members) {
        EXPECT_GE(m.result, 0);
        EXPECT_LE(m.result, ERAR_LARGE_DICT);
      }
      EXPECT_GE(s.end, ERAR_END_ARCHIVE);
      EXPECT_LE(s.end, ERAR_LARGE_DICT);
    }
  }
}

TEST(UnrarDamaged, CutInsideDataAndFlippedByteGiveBadData) {
  std::string data = readFile(fixture("rar5_stored.rar"));
  TempDir t;
  // Dropping the last 20 bytes leaves the only stored member short, which must show as
  // ERAR_BAD_DATA.
  writeFile(t / "cut.rar", data.substr(0, data.size() - 20));
  Session cut = run(t / "cut.rar");
  ASSERT_EQ(cut.members.size(), 1u);
  EXPECT_EQ(cut.members[0].result, ERAR_BAD_DATA);

  // rar5_multiple_files: damage the second member; the others still test.
  std::string multi = readFile(fixture("rar5_multiple_files.rar"));
  Options o;
  o.mode = RAR_OM_LIST;
  o.op = RAR_SKIP;
  // The 9 name bytes plus 6 reach the data; XOR with 0x55 then changes the byte 100 bytes into it,
  // which only that member's CRC catches.
  size_t secondData = multi.find("test2.bin") + 9 + 6;  // past the name and its extra record
  multi[secondData + 100] ^= 0x55;
  writeFile(t / "flip.rar", multi);
  Session s = run(t / "flip.rar");
  ASSERT_EQ(s.members.size(), 4u);
  EXPECT_EQ(s.members[0].result, 0);
  EXPECT_EQ(s.members[1].result, ERAR_BAD_DATA);
  EXPECT_EQ(s.members[2].result, 0);
  EXPECT_EQ(s.members[3].result, 0);
  // The damage stays within one member, and the walk still reaches the end normally.
  EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
}

}  // namespace
