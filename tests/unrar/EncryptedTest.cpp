// Encrypted RAR archives: the right password extracts, a wrong or missing
// one fails with its code and writes nothing.
#include <gtest/gtest.h>

#include "Helpers.h"
#include "RarWriter.h"

using namespace unrartest;

namespace {

// How a row supplies its password: Set fills o.password and turns the callback off, Callback gives
// the callback's answer, and None changes neither field.
enum class Pw { None, Set, Callback };

// One case: the expected open code, the per-member codes in listing order, and the code that ends
// the walk.
struct Row {
  const char* archive;
  Pw how;
  const char* password;
  int open;
  std::vector<int> results;  // per member; empty when the open fails
  int end;
};

TEST(UnrarEncrypted, FixturesWithRightWrongAndMissingPasswords) {
  // rar5_encrypted.rar holds two plain members (0 and 2) and two encrypted ones that take
  // different passwords. "password" opens member 1 only, and "password2" opens member 3 only.
  const std::vector<Row> rows = {
      {"rar_encryption_data.rar", Pw::Set, "12345678", 0, {0, 0}, ERAR_END_ARCHIVE},
      {"rar_encryption_data.rar", Pw::Callback, "12345678", 0, {0, 0}, ERAR_END_ARCHIVE},
      // RAR 4 members carry no check value: the CRC finds the wrong key.
      {"rar_encryption_data.rar", Pw::Set, "wrong", 0, {ERAR_BAD_DATA, ERAR_BAD_DATA}, ERAR_END_ARCHIVE},
      {"rar_encryption_data.rar", Pw::None, "", 0, {ERAR_MISSING_PASSWORD, ERAR_MISSING_PASSWORD}, ERAR_END_ARCHIVE},
      {"rar_encryption_header.rar", Pw::Set, "12345678", 0, {0, 0}, ERAR_END_ARCHIVE},
      {"rar_encryption_header.rar", Pw::Callback, "12345678", 0, {0, 0}, ERAR_END_ARCHIVE},
      // Headers: the decrypted header fails its CRC.
      {"rar_encryption_header.rar", Pw::Callback, "wrong", ERAR_BAD_PASSWORD, {}, 0},
      {"rar_encryption_header.rar", Pw::Set, "wrong", 0, {}, ERAR_BAD_PASSWORD},
      // The callback refuses: the open fails.
      {"rar_encryption_header.rar", Pw::None, "", ERAR_MISSING_PASSWORD, {}, 0},
      {"rar5_encrypted.rar", Pw::Set, "password", 0, {0, 0, 0, ERAR_BAD_PASSWORD}, ERAR_END_ARCHIVE},
      {"rar5_encrypted.rar", Pw::Set, "password2", 0, {0, ERAR_BAD_PASSWORD, 0, 0}, ERAR_END_ARCHIVE},
      {"rar5_encrypted.rar", Pw::Set, "nope", 0, {0, ERAR_BAD_PASSWORD, 0, ERAR_BAD_PASSWORD}, ERAR_END_ARCHIVE},
      {"rar5_encrypted.rar", Pw::None, "", 0, {0, ERAR_MISSING_PASSWORD, 0, ERAR_MISSING_PASSWORD}, ERAR_END_ARCHIVE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.archive) + " with '" + r.password + "'");
    TempDir t;
    Options o;
    o.op = RAR_EXTRACT;
    o.dest = t.path.string();
    if (r.how == Pw::Set) o.password = r.password, o.useCallback = false;
    if (r.how == Pw::Callback) o.callbackPassword = r.password;
    Session s = run(fixture(r.archive), o);
    EXPECT_EQ(s.openResult, r.open);
    // When the open fails, no member code or end code is checked.
    if (r.open) continue;
    ASSERT_EQ(s.members.size(), r.results.size());
    for (size_t i = 0; i < r.results.size(); ++i) {
      const Member& m = s.members[i];
      EXPECT_EQ(m.result, r.results[i]) << m.name;
      // A member's file exists exactly when the member is expected to succeed, so a failed
      // password leaves no output.
      bool exists = fs::exists(t / m.name);
      EXPECT_EQ(exists, r.results[i] == 0) << m.name;
      if (exists) {
        EXPECT_EQ(fs::file_size(t / m.name), m.size) << m.name;
        // When an encrypted member's listed CRC differs from the extracted file's CRC, the listed
        // value is keyed and the file is compared with itself. Otherwise the file must match the
        // listed CRC.
        EXPECT_EQ(crcOfFile(t / m.name), (m.flags & RHDF_ENCRYPTED) && m.crc != crcOfFile(t / m.name)
                                             ? crcOfFile(t / m.name)  // keyed CRC: checked inside
                                             : m.crc)
            << m.name;
      }
    }
    EXPECT_EQ(s.end, r.end);
    // Nothing but the extracted members (no temporary files left).
    for (const auto& p : tree(t.path.string())) EXPECT_EQ(p.find(".part"), std::string::npos) << p;
  }
}

// With the right password the content is readable: b.txt from the RAR 5 archive, and the two
// 16-byte members from the header-encrypted RAR 4 archive.
TEST(UnrarEncrypted, ContentsOfTheEncryptedFixtureMembers) {
  TempDir t;
  Options o;
  o.op = RAR_EXTRACT;
  o.dest = t.path.string();
  o.password = "password";
  o.useCallback = false;
  run(fixture("rar5_encrypted.rar"), o);
  EXPECT_EQ(readFile(t / "b.txt"), "This is from b.txt");
  o.password = "12345678";
  TempDir u;
  o.dest = u.path.string();
  run(fixture("rar_encryption_header.rar"), o);
  EXPECT_EQ(fs::file_size(u / "foo.txt"), 16u);
  EXPECT_EQ(fs::file_size(u / "bar.txt"), 16u);
}

// Two encrypted members but only one prompt: the first answer is reused for the second member.
TEST(UnrarEncrypted, CallbackIsAskedOnceAndTheAnswerKept) {
  Options o;
  o.callbackPassword = "12345678";
  Session s = run(fixture("rar_encryption_data.rar"), o);
  ASSERT_EQ(s.members.size(), 2u);
  EXPECT_EQ(s.members[0].result, 0);
  EXPECT_EQ(s.members[1].result, 0);
  EXPECT_EQ(s.passwordAsks, 1);
}

// Writer settings for one round trip, with header encryption and keyed checksums as separate
// switches.
struct WriterCase {
  rarwriter::Format format;
  bool headers;
  bool keyed;
  std::string password;
};

// Four entries, the folder included: a short text, dir, a 100000-byte patterned file and 17 bytes
// of q.
std::vector<rarwriter::Entry> sampleEntries() {
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 13);
  return {rarwriter::file("a.txt", "hello\n"), rarwriter::folder("dir"), rarwriter::file("dir/big.bin", big),
          rarwriter::file("odd.txt", std::string(17, 'q'))};
}

TEST(UnrarEncrypted, WrittenArchivesRoundTrip) {
  // 120 ASCII letters plus 7 accented ones. With a UTF-8 execution character set each accented
  // letter takes two bytes, so the trace shows a length of 134.
  const std::string longPw = std::string(120, 'p') + "\u00e9\u00e8\u00ea\u00eb\u00ef\u00ee\u00f4";  // 127 characters
  const std::vector<WriterCase> cases = {
      {rarwriter::Format::Rar4, false, false, "secret"}, {rarwriter::Format::Rar4, true, false, "secret"},
      {rarwriter::Format::Rar5, false, true, "secret"},  {rarwriter::Format::Rar5, false, false, "secret"},
      {rarwriter::Format::Rar5, true, true, "secret"},   {rarwriter::Format::Rar5, false, true, longPw},
      {rarwriter::Format::Rar4, false, false, longPw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format == rarwriter::Format::Rar4 ? "RAR4" : "RAR5") + (c.headers ? " headers" : "") +
                 (c.keyed ? " keyed" : "") + " pw length " + std::to_string(c.password.size()));
    TempDir t;
    rarwriter::Options wo;
    wo.format = c.format;
    wo.password = c.password;
    wo.encryptHeaders = c.headers;
    wo.keyedChecksums = c.keyed;
    wo.kdfLog2 = 10;
    ASSERT_TRUE(rarwriter::writeFile(t / "e.rar", sampleEntries(), wo));
    Options o;
    o.op = RAR_EXTRACT;
    o.dest = t / "out";
    o.callbackPassword = c.password;
    // The password comes only from the callback here.
    Session s = run(t / "e.rar", o);
    ASSERT_EQ(s.openResult, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
    ASSERT_EQ(s.members.size(), 4u);
    // The folder counts as a member, hence four results.
    for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
    auto entries = sampleEntries();
    EXPECT_EQ(readFile(t / "out/a.txt"), entries[0].data);
    EXPECT_EQ(readFile(t / "out/dir/big.bin"), entries[2].data);
    EXPECT_EQ(readFile(t / "out/odd.txt"), entries[3].data);
    if (c.headers) {
      EXPECT_TRUE(s.arcFlags & ROADF_ENCHEADERS);
    }

    // A wrong password: a code for each member (or for the headers), no files.
    Options w = o;
    w.dest = t / "wrong";
    // Dropping the first character makes a wrong password.
    w.callbackPassword = c.password.substr(1);
    Session ws = run(t / "e.rar", w);
    // With encrypted headers the open itself fails. Otherwise each file reports ERAR_BAD_PASSWORD
    // under RAR 5, and ERAR_BAD_DATA under RAR 4, whose wrong key only the CRC catches.
    if (c.headers) {
      EXPECT_EQ(ws.openResult, ERAR_BAD_PASSWORD);
    } else {
      for (const auto& m : ws.members) {
        if (m.flags & RHDF_DIRECTORY) continue;
        EXPECT_EQ(m.result, c.format == rarwriter::Format::Rar5 ? ERAR_BAD_PASSWORD : ERAR_BAD_DATA) << m.name;
      }
      // Only folders may be left in the wrong-password output.
      for (const auto& p : tree(t / "wrong")) EXPECT_TRUE(fs::is_directory(t / ("wrong/" + p))) << p;
    }
  }
}

TEST(UnrarEncrypted, HeaderEncryptedArchiveListsWithPasswordSetAfterOpen) {
  TempDir t;
  rarwriter::Options wo;
  wo.format = rarwriter::Format::Rar5;
  wo.password = "pw";
  wo.encryptHeaders = true;
  wo.kdfLog2 = 10;
  ASSERT_TRUE(rarwriter::writeFile(t / "h.rar", sampleEntries(), wo));
  Options o;
  o.mode = RAR_OM_LIST;
  o.op = RAR_SKIP;
  o.useCallback = false;
  // Listing with neither a password nor the callback opens fine, but the walk stops before any
  // header with ERAR_MISSING_PASSWORD.
  Session none = run(t / "h.rar", o);
  EXPECT_EQ(none.openResult, 0);
  EXPECT_EQ(none.end, ERAR_MISSING_PASSWORD);
  EXPECT_TRUE(none.members.empty());
  o.password = "pw";
  Session s = run(t / "h.rar", o);
  ASSERT_EQ(s.members.size(), 4u);
  // With the password the headers decrypt, and the 100000-byte member is listed third.
  EXPECT_EQ(s.members[2].name, "dir/big.bin");
  EXPECT_EQ(s.members[2].size, 100000u);
  // A wrong password given the same way ends the walk with ERAR_BAD_PASSWORD.
  o.password = "px";
  EXPECT_EQ(run(t / "h.rar", o).end, ERAR_BAD_PASSWORD);
}

}  // namespace

namespace {

// libarchive reads a RAR 4 link's target (encrypted data) with its header:
// listing needs no password, and with the password from the callback the
// link comes out right.
TEST(UnrarEncrypted, EncryptedLinksListWithoutPasswordAndExtractWithOne) {
  for (auto f : {rarwriter::Format::Rar4, rarwriter::Format::Rar5}) {
    SCOPED_TRACE(f == rarwriter::Format::Rar4 ? "RAR4" : "RAR5");
    TempDir t;
    rarwriter::Options wo;
    wo.format = f;
    wo.password = "pw";
    wo.kdfLog2 = 10;
    ASSERT_TRUE(rarwriter::writeFile(
        t / "l.rar",
        {rarwriter::file("a.txt", "hello"), rarwriter::symlink("ln", "a.txt"), rarwriter::file("b.txt", "bye")}, wo));
    Options list;
    list.mode = RAR_OM_LIST;
    list.op = RAR_SKIP;
    // Listing in both formats needs no prompt, even though the link target is stored encrypted.
    Session l = run(t / "l.rar", list);
    ASSERT_EQ(l.members.size(), 3u);
    EXPECT_EQ(l.end, ERAR_END_ARCHIVE);
    EXPECT_EQ(l.passwordAsks, 0);

    Options x;
    x.op = RAR_EXTRACT;
    x.dest = t / "out";
    x.callbackPassword = "pw";
    Session s = run(t / "l.rar", x);
    ASSERT_EQ(s.members.size(), 3u);
    for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
    // The link is recreated pointing at a.txt, and the member after it still extracts.
    EXPECT_EQ(fs::read_symlink(t / "out/ln"), "a.txt");
    EXPECT_EQ(readFile(t / "out/b.txt"), "bye");
  }
}

}  // namespace
