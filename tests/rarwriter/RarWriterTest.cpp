// The test RAR writer: what it writes is read back by bsdtar / libarchive (the
// reader our RAR layer is built on), and what it encrypts decrypts with the
// RarCrypto routines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RarCrypto.h"
#include "RarPlainView.h"
#include "RarWriter.h"

namespace fs = std::filesystem;
namespace uc = unrar::crypto;
using rarwriter::Format;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char t[] = "/tmp/rarwriter-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Runs a shell command; returns its exit code, stdout and stderr in *out.
int run(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string binary(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131) % 251 * (i % 7 != 0));
  return s;
}

const char* formatName(Format f) { return f == Format::Rar4 ? "RAR 4" : "RAR 5"; }

// Even seconds: RAR 4 keeps DOS times.
const int64_t kT1 = 1600000000, kT2 = 1500000002, kT3 = 1400000004;

std::vector<rarwriter::Entry> sample() {
  return {
      rarwriter::file("hello.txt", "Hello, RAR\n", 0644, kT1),
      rarwriter::folder("dir", 0750, kT2),
      rarwriter::file("dir/inner.bin", binary(3000), 0600, kT3),
      rarwriter::file("empty", "", 0640, kT1),
      rarwriter::symlink("link", "hello.txt", kT2),
  };
}

std::string readFile(const fs::path& p) { return rartest::readFile(p.string()); }

// ------------------------------------------------------------------ plain

TEST(RarWriter, PlainArchivesListAndExtractWithBsdtar) {
  for (Format f : {Format::Rar4, Format::Rar5}) {
    SCOPED_TRACE(formatName(f));
    TempDir tmp;
    const fs::path arc = tmp.path / "a.rar", out = tmp.path / "out";
    ASSERT_TRUE(rarwriter::writeFile(arc.string(), sample(), {.format = f, .password = {}}));
    fs::create_directory(out);

    std::string listing;
    ASSERT_EQ(run("bsdtar -tf " + arc.string(), &listing), 0) << listing;
    EXPECT_EQ(listing, "hello.txt\ndir\ndir/inner.bin\nempty\nlink\n");
    std::string msg;
    ASSERT_EQ(run("bsdtar -xf " + arc.string() + " -C " + out.string(), &msg), 0) << msg;
    EXPECT_EQ(readFile(out / "hello.txt"), "Hello, RAR\n");
    EXPECT_EQ(readFile(out / "dir/inner.bin"), binary(3000));
    EXPECT_TRUE(fs::is_regular_file(out / "empty"));
    EXPECT_EQ(fs::file_size(out / "empty"), 0u);
    EXPECT_TRUE(fs::is_directory(out / "dir"));
    ASSERT_TRUE(fs::is_symlink(out / "link"));
    EXPECT_EQ(fs::read_symlink(out / "link"), "hello.txt");

    // Types, modes and times as libarchive reports them.
    auto read = rartest::readWithLibarchive(rartest::readFile(arc.string()));
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.entries.size(), 5u);
    struct Want {
      unsigned mode;
      int64_t mtime, size;
    } want[] = {{S_IFREG | 0644, kT1, 11},
                {S_IFDIR | 0750, kT2, 0},
                {S_IFREG | 0600, kT3, 3000},
                {S_IFREG | 0640, kT1, 0},
                {S_IFLNK | 0777, kT2, 0}};
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(read.entries[i].name);
      EXPECT_EQ(read.entries[i].mode, want[i].mode);
      EXPECT_EQ(read.entries[i].mtime, want[i].mtime);
      EXPECT_EQ(read.entries[i].size, want[i].size);
    }
    EXPECT_EQ(read.entries[4].symlink, "hello.txt");
  }
}

TEST(RarWriter, HostileNamesAreStoredByteForByte) {
  const std::vector<std::string> names = {"../evil", "/abs", "a/../../b", "link/x"};
  for (Format f : {Format::Rar4, Format::Rar5}) {
    SCOPED_TRACE(formatName(f));
    std::vector<rarwriter::Entry> entries;
    entries.push_back(rarwriter::symlink("link", "/tmp"));
    for (const auto& n : names) entries.push_back(rarwriter::file(n, "x"));
    auto read = rartest::readWithLibarchive(rarwriter::write(entries, {.format = f, .password = {}}));
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.entries.size(), names.size() + 1);
    EXPECT_EQ(read.entries[0].symlink, "/tmp");
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read.entries[i + 1].name, names[i]);
  }
}

// ------------------------------------------------------------------ encrypted

struct CryptCase {
  const char* what;
  rarwriter::Options options;
};

std::vector<CryptCase> cryptCases() {
  const std::string pw = "s3cret pässwörd";
  return {
      {"RAR 4 data", {.format = Format::Rar4, .password = pw}},
      {"RAR 4 headers", {.format = Format::Rar4, .password = pw, .encryptHeaders = true}},
      {"RAR 5 data, keyed CRCs", {.format = Format::Rar5, .password = pw}},
      {"RAR 5 data, plain CRCs", {.format = Format::Rar5, .password = pw, .keyedChecksums = false}},
      {"RAR 5 headers", {.format = Format::Rar5, .password = pw, .encryptHeaders = true}},
  };
}

rartest::PlainResult plainView(const std::string& archive, Format f, const std::string& password) {
  auto pw = [&](const std::string&) { return password; };
  return f == Format::Rar4 ? rartest::plainRar4(archive, pw) : rartest::plainRar5(archive, pw);
}

TEST(RarWriter, EncryptedArchivesDecryptWithThePassword) {
  const auto entries = sample();
  for (const auto& c : cryptCases()) {
    SCOPED_TRACE(c.what);
    const std::string archive = rarwriter::write(entries, c.options);
    auto plain = plainView(archive, c.options.format, c.options.password);
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_EQ(plain.members.size(), entries.size());

    // libarchive reads the decrypted form in full.
    auto read = rartest::readWithLibarchive(plain.archive);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      const auto& m = plain.members[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(read.entries[i].name, e.name);
      const bool isFile = e.kind == rarwriter::Entry::Kind::File;
      if (e.kind == rarwriter::Entry::Kind::Symlink) {
        EXPECT_EQ(read.entries[i].symlink, e.data);
      }
      if (isFile) {
        EXPECT_EQ(read.entries[i].data, e.data);
      }
      // Which members carry encrypted data, and how their CRC is stored.
      const bool rar5 = c.options.format == Format::Rar5;
      const bool carriesData = isFile || (!rar5 && e.kind == rarwriter::Entry::Kind::Symlink);
      EXPECT_EQ(m.encrypted, carriesData);
      if (isFile) {
        uint32_t crc = uc::crc32(0, e.data.data(), e.data.size());
        const bool keyed = rar5 && c.options.keyedChecksums;
        EXPECT_EQ(m.keyedCrc, keyed);
        EXPECT_EQ(m.storedCrc, keyed ? uc::macCrc32(m.keys, crc) : crc);
      }
    }
  }
}

TEST(RarWriter, WrongPasswordIsCaughtWhereTheFormatCan) {
  for (const auto& c : cryptCases()) {
    SCOPED_TRACE(c.what);
    const std::string archive = rarwriter::write(sample(), c.options);
    auto plain = plainView(archive, c.options.format, "not it");
    if (c.options.format == Format::Rar5) {
      EXPECT_EQ(plain.error, "bad password");  // the check value
    } else if (c.options.encryptHeaders) {
      EXPECT_EQ(plain.error, "bad header CRC");
    } else {
      // RAR 4 data: only the member's CRC tells (libarchive does not check
      // the CRC of stored members).
      ASSERT_TRUE(plain.ok);
      auto read = rartest::readWithLibarchive(plain.archive);
      ASSERT_TRUE(read.ok) << read.error;
      ASSERT_EQ(read.entries[0].name, "hello.txt");
      EXPECT_NE(uc::crc32(0, read.entries[0].data.data(), read.entries[0].data.size()), plain.members[0].storedCrc);
    }
  }
}

// libarchive lists a data-encrypted archive and does not hand out its data as
// plain text. It marks encrypted RAR 4 members; libarchive 3.6 does not read
// the RAR 5 encryption record, so there the writer's archive must look to it
// exactly like the real encrypted fixture.
TEST(RarWriter, LibarchiveSeesDataEncryptedArchivesAsItSeesRealOnes) {
  auto real5 = rartest::readWithLibarchive(rartest::fixture("rar5_encrypted.rar"), false);
  ASSERT_TRUE(real5.ok) << real5.error;
  ASSERT_EQ(real5.entries.at(1).name, "b.txt");
  auto real4 = rartest::readWithLibarchive(rartest::fixture("rar_encryption_data.rar"), false);
  ASSERT_TRUE(real4.ok) << real4.error;

  for (Format f : {Format::Rar4, Format::Rar5}) {
    SCOPED_TRACE(formatName(f));
    TempDir tmp;
    const fs::path arc = tmp.path / "a.rar";
    ASSERT_TRUE(rarwriter::writeFile(arc.string(), sample(), {.format = f, .password = "pw"}));
    std::string listing;
    EXPECT_EQ(run("bsdtar -tf " + arc.string(), &listing), 0) << listing;
    EXPECT_EQ(listing, "hello.txt\ndir\ndir/inner.bin\nempty\nlink\n");
    std::string data;
    run("bsdtar -xOf " + arc.string() + " hello.txt", &data);
    EXPECT_EQ(data.find("Hello, RAR"), std::string::npos) << data;

    auto read = rartest::readWithLibarchive(rartest::readFile(arc.string()), false);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.entries.size(), 5u);
    const bool realMark = f == Format::Rar4 ? real4.entries.at(0).encrypted : real5.entries.at(1).encrypted;
    if (f == Format::Rar4) {
      EXPECT_TRUE(realMark);
    }
    EXPECT_EQ(read.entries[0].encrypted, realMark);
    EXPECT_EQ(read.entries[2].encrypted, realMark);
    EXPECT_FALSE(read.entries[1].encrypted);  // a folder has no data
  }
}

TEST(RarWriter, HeaderEncryptedArchivesCannotBeListedWithoutThePassword) {
  for (Format f : {Format::Rar4, Format::Rar5}) {
    SCOPED_TRACE(formatName(f));
    TempDir tmp;
    const fs::path arc = tmp.path / "a.rar";
    ASSERT_TRUE(rarwriter::writeFile(arc.string(), sample(), {.format = f, .password = "pw", .encryptHeaders = true}));
    std::string listing;
    EXPECT_NE(run("bsdtar -tf " + arc.string(), &listing), 0);
    EXPECT_EQ(listing.find("hello.txt"), std::string::npos) << listing;
    // Nothing of the names is in the file in the clear.
    EXPECT_EQ(rartest::readFile(arc.string()).find("hello.txt"), std::string::npos);
  }
}

TEST(RarWriter, RefusesHeaderEncryptionWithoutPassword) {
  EXPECT_THROW(rarwriter::write(sample(), {.format = Format::Rar5, .password = {}, .encryptHeaders = true}),
               std::invalid_argument);
}

// ------------------------------------------------------------------ damaged

// A RAR 5 entry marked as a folder that carries data: libarchive 3.6 never
// gets past it (the RAR layer has to notice that its reads make no progress).
// This checks the archive still reproduces that, so the layer's test of it
// keeps meaning something; bsdtar is killed after a few seconds.
TEST(RarWriter, FolderWithDataIsTheArchiveLibarchiveLoopsOn) {
  rarwriter::Entry damaged = rarwriter::folder("dir");
  damaged.folderWithData = true;
  damaged.data = binary(100);
  TempDir tmp;
  const fs::path arc = tmp.path / "damaged.rar";
  ASSERT_TRUE(rarwriter::writeFile(arc.string(), {damaged, rarwriter::file("after.txt", "x")}));

  // The folder's header does announce a data area of 100 bytes.
  const std::string bytes = rartest::readFile(arc.string());
  auto plain = rartest::plainRar5(bytes, [](const std::string&) { return ""; });
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_NE(bytes.find(binary(100)), std::string::npos);

  std::string out;
  int rc = run("timeout -s KILL 3 bsdtar -tf " + arc.string() + " >/dev/null", &out);
  EXPECT_EQ(rc, 128 + SIGKILL) << "bsdtar ended by itself (exit " << rc << "): " << out;
}

}  // namespace
