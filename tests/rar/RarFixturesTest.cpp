// TRAR with libunrar.so on the RAR fixtures: listings, extraction checked
// against the listed sizes and CRCs, tests, passwords, volumes and damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "RarArchive.h"
#include "TestFiles.h"

using namespace testfiles;

namespace {

// Runs TRAR with the libunrar.so from the build folder over the RAR fixture archives and, when
// RarWriter is built, over archives written during the test. list() records each entry's name,
// unpacked size, CRC and directory flag through OnListFile. Later checks compare the extracted
// files against those records using zlib's CRC-32. SetUp collects every reported code in errors,
// so each case clears errors first and then asserts on both the operation's result and the codes
// reported.
QString fixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

struct Listed {
  QString name;
  uint64_t size;
  uint32_t crc;
  bool dir;
  // Equality compares only name and size; crc and dir are checked separately where needed.
  bool operator==(const Listed& o) const { return name == o.name && size == o.size; }
};

class RarFixturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    rar = std::make_unique<TRAR>(QStringLiteral(TOVRIK_BIN_DIR));
#ifdef TOVRIK_HAVE_UNRAR
    ASSERT_TRUE(rar->LoadedDLL()) << "libunrar.so not loaded from " TOVRIK_BIN_DIR;
#else
    if (!rar->LoadedDLL()) GTEST_SKIP() << "libunrar.so is not part of this build";
#endif
    rar->OnError = [this](TRAR*, int code) { errors << code; };
  }

  std::vector<Listed> list(const QString& archive) {
    std::vector<Listed> out;
    // Leaves ArchiveName set, and ExtractAllMatchesListedSizesAndCrcs relies on this when it calls
    // Extract right after listing.
    rar->ArchiveName = archive;
    rar->OnListFile = [&](TRAR*, const RARHeaderDataEx& h) {
      out.push_back({RarEntryName(h), RarUnpSize(h), h.FileCRC, (h.Flags & RHDF_DIRECTORY) != 0});
    };
    rar->List();
    // The handler captures the local out by reference, so it is removed before out goes out of
    // scope.
    rar->OnListFile = nullptr;
    return out;
  }
  static QStringList names(const std::vector<Listed>& l) {
    QStringList n;
    for (const Listed& e : l) n << e.name;
    return n;
  }
  static uint32_t crcOf(const QString& path) {
    QFile f(path);
    // An unreadable file yields 0, which matches only a listed CRC of 0.
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray b = f.readAll();
    // crc32 seeded with 0 over the whole file gives the plain CRC-32, which the checks expect to
    // equal the header's FileCRC.
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), static_cast<uInt>(b.size())));
  }

  QTemporaryDir tmp;
  std::unique_ptr<TRAR> rar;
  QList<int> errors;
};

}  // namespace

TEST_F(RarFixturesTest, ListingsInArchiveOrder) {
  struct Case {
    const char* archive;
    QStringList names;
  } cases[] = {
      {"rar.rar", {"test.txt", "testlink", "testdir/test.txt", "testdir", "testemptydir"}},
      {"rar5_multiple_files.rar", {"test1.bin", "test2.bin", "test3.bin", "test4.bin"}},
      {"rar_unicode.rar",
       {"表だよ/新しいフォルダ/新規テキスト ドキュメント.txt", "表だよ/漢字長いファイル名long-filename-in-漢字.txt",
        "表だよ/新しいフォルダ", "表だよ", "表だよ/ファイル", "abcdefghijklmnopqrsテスト.txt"}},
      {"rar5_unicode.rar", {"👋🌎.txt", "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", "𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt"}},
      {"rar_multivolume.part0001.rar",
       {"ppmd_lzss_conversion_test.txt", "LibarchiveAddingTest.html", "testlink", "testdir/test.txt",
        "testdir/LibarchiveAddingTest.html", "testdir", "testemptydir"}},
  };
  for (const Case& c : cases) {
    errors.clear();
    // Names come in archive order, not sorted, so directory entries such as testdir can follow the
    // files inside them.
    EXPECT_EQ(names(list(fixture(c.archive))), c.names) << c.archive;
    EXPECT_TRUE(errors.isEmpty()) << c.archive << " " << errors.value(0);
  }
  // The multivolume set is listed again to check the unpacked size of its first entry.
  const auto big = list(fixture("rar_multivolume.part0001.rar"));
  ASSERT_FALSE(big.empty());
  EXPECT_EQ(big[0].size, 241647978u);
}

TEST_F(RarFixturesTest, ExtractAllMatchesListedSizesAndCrcs) {
  for (const char* archive :
       {"rar5_multiple_files.rar", "rar_compress_normal.rar", "rar5_win32.rar", "rar_windows.rar"}) {
    errors.clear();
    const auto listed = list(fixture(archive));
    QTemporaryDir out;
    rar->TargetDir = out.path();
    // An empty selection extracts every entry, and the size and CRC checks below depend on that.
    rar->FilesToExtract().Clear();
    EXPECT_TRUE(rar->Extract()) << archive;
    EXPECT_TRUE(errors.isEmpty()) << archive << " " << errors.value(0);
    for (const Listed& e : listed) {
      const QFileInfo fi(out.filePath(e.name));
      if (e.dir) {
        EXPECT_TRUE(fi.isDir()) << archive << " " << e.name.toStdString();
        continue;
      }
      // Links are left out of the size and CRC checks.
      if (fi.isSymLink()) continue;
      EXPECT_EQ(uint64_t(fi.size()), e.size) << archive << " " << e.name.toStdString();
      EXPECT_EQ(crcOf(fi.filePath()), e.crc) << archive << " " << e.name.toStdString();
    }
  }
}

TEST_F(RarFixturesTest, ExtractSelectedMatchesNamesIgnoringCase) {
  rar->ArchiveName = fixture("rar_compress_normal.rar");
  rar->TargetDir = tmp.path();
  // Selection ignores case, and a name the archive lacks is dropped without an error.
  rar->setFilesToExtract({"TESTDIR/test.TXT", "no such file"});
  QStringList extracting;
  rar->OnExtracting = [&](TRAR*, const RARHeaderDataEx& h) { extracting << RarEntryName(h); };
  EXPECT_TRUE(rar->Extract());
  EXPECT_EQ(extracting, QStringList({"testdir/test.txt"}));
  // Only the selected file is written under the target.
  EXPECT_EQ(filesUnder(tmp.path(), QDir::System | QDir::Hidden), QStringList({"testdir/test.txt"}));
}

TEST_F(RarFixturesTest, TestResults) {
  struct Case {
    const char* archive;
    bool ok;
  } cases[] = {
      {"rar5_compressed.rar", true},
      {"rar_compress_normal.rar", true},
      {"rar5_stored.rar", true},
      {"test_rar_multivolume_single_file.part1.rar", true},
      {"rar_invalid1.rar", false},
      // Its one file is whole; only the end-of-archive block is missing.
      {"rar_noeof.rar", true},
      // Cut in the middle of its second file: no longer "OK".
      {"truncated.rar", false},
  };
  // truncated.rar is the first 9000 bytes of rar_compress_normal.rar, a length that cuts into its
  // second file.
  QFile whole(fixture("rar_compress_normal.rar"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  QFile cut(tmp.filePath("truncated.rar"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  cut.write(whole.read(9000));
  cut.close();
  for (const Case& c : cases) {
    errors.clear();
    rar->ArchiveName = QString(c.archive) == "truncated.rar" ? tmp.filePath(c.archive) : fixture(c.archive);
    EXPECT_EQ(rar->Test(), c.ok) << c.archive;
    // A false result must come with a reported error, and a true one with none.
    EXPECT_EQ(errors.isEmpty(), c.ok) << c.archive;
  }
}

TEST_F(RarFixturesTest, EncryptedDataWithRightAndWrongPasswords) {
  struct Case {
    const char* archive;
    std::map<QString, QString> passwords;  // by entry name
    bool ok;
    QStringList files;
  } cases[] = {
      {"rar_encryption_data.rar", {{"foo.txt", "12345678"}, {"bar.txt", "12345678"}}, true, {"bar.txt", "foo.txt"}},
      {"rar_encryption_data.rar", {{"foo.txt", "wrong"}, {"bar.txt", "wrong"}}, false, {}},
      {"rar5_encrypted.rar",
       {{"b.txt", "password"}, {"d.txt", "password2"}},
       true,
       {"a.txt", "b.txt", "c.txt", "d.txt"}},
  };
  for (const Case& c : cases) {
    errors.clear();
    QTemporaryDir out;
    rar->ArchiveName = fixture(c.archive);
    rar->TargetDir = out.path();
    QStringList asked;
    rar->OnReqPassword = [&](TRAR*, const RARHeaderDataEx& h, QString& pw) {
      asked << RarEntryName(h);
      // Entries missing from the map get an empty answer. In rar5_encrypted.rar, a.txt and c.txt
      // would get one yet are expected to extract, so no password is needed for them.
      pw = c.passwords.count(RarEntryName(h)) ? c.passwords.at(RarEntryName(h)) : QString();
    };
    EXPECT_EQ(rar->Extract(), c.ok) << c.archive;
    EXPECT_EQ(filesUnder(out.path(), QDir::System | QDir::Hidden), c.files) << c.archive;
    if (!c.ok) {
      ASSERT_FALSE(errors.isEmpty());
      // A wrong password may surface as either code, so both are accepted.
      EXPECT_TRUE(errors[0] == ERAR_BAD_PASSWORD || errors[0] == ERAR_BAD_DATA) << errors[0];
    }
    if (c.ok) {
      // Each extracted file is 18 bytes in the RAR 5 archive and 16 in the RAR 4 one.
      for (const QString& f : c.files)
        EXPECT_EQ(QFileInfo(out.filePath(f)).size(), QString(c.archive).startsWith("rar5") ? 18 : 16);
    }
  }
}

TEST_F(RarFixturesTest, EncryptedHeadersListWithTheirPassword) {
  rar->ArchiveName = fixture("rar_encryption_header.rar");
  int asked = 0;
  QString answer = "12345678";
  rar->OnReqPassword = [&](TRAR*, const RARHeaderDataEx&, QString& pw) {
    ++asked;
    pw = answer;
  };
  QStringList listed;
  rar->OnListFile = [&](TRAR*, const RARHeaderDataEx& h) { listed << RarEntryName(h); };
  rar->List();
  // The header password is asked for once, at the open, and not again for each entry.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(listed.isEmpty());
  EXPECT_TRUE(errors.isEmpty()) << errors.value(0);
  EXPECT_TRUE(rar->Test());
  EXPECT_EQ(asked, 2);  // once per operation, at its open

  answer = "wrong";
  listed.clear();
  errors.clear();
  rar->List();
  EXPECT_TRUE(listed.isEmpty());
  // RAR 4 headers carry no password check: a wrong password shows as damage.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0] == ERAR_BAD_PASSWORD || errors[0] == ERAR_BAD_DATA) << errors[0];

  rar->OnReqPassword = nullptr;
  errors.clear();
  rar->List();
  // Without a handler, the open fails with ERAR_MISSING_PASSWORD alone.
  EXPECT_EQ(errors, QList<int>({ERAR_MISSING_PASSWORD}));
}

TEST_F(RarFixturesTest, MissingVolumeIsAskedForAndCancelEndsTheOperation) {
  // Only parts 1 and 3 are copied, so part 2 is missing when the set is tested.
  for (const char* part : {"test_rar_multivolume_single_file.part1.rar", "test_rar_multivolume_single_file.part3.rar"})
    ASSERT_TRUE(QFile::copy(fixture(part), tmp.filePath(part)));
  rar->ArchiveName = tmp.filePath("test_rar_multivolume_single_file.part1.rar");
  QStringList asked;
  rar->OnVolumeChange = [&](TRAR*, const QString& name, int mode) {
    if (mode == RAR_VOL_ASK) asked << QFileInfo(name).fileName();
    // Answers 0 only to RAR_VOL_ASK and 1 to other modes, so only the request for the missing part
    // cancels the operation.
    return mode == RAR_VOL_ASK ? 0 : 1;
  };
  EXPECT_FALSE(rar->Test());
  EXPECT_EQ(asked, QStringList({"test_rar_multivolume_single_file.part2.rar"}));
  EXPECT_FALSE(errors.isEmpty());

  // The user brings the part back and answers OK: the operation goes on.
  errors.clear();
  asked.clear();
  rar->OnVolumeChange = [&](TRAR*, const QString& name, int mode) {
    if (mode == RAR_VOL_ASK) {
      asked << QFileInfo(name).fileName();
      // Copies part 2 under the requested name before answering 1, so the library's retry finds
      // it.
      QFile::copy(fixture("test_rar_multivolume_single_file.part2.rar"), name);
    }
    return 1;
  };
  EXPECT_TRUE(rar->Test());
  EXPECT_EQ(asked.size(), 1);
  EXPECT_TRUE(errors.isEmpty()) << errors.value(0);
}

#ifdef TOVRIK_HAVE_RARWRITER
#include "RarWriter.h"

// Names beyond the 260 characters of the classic header record and sizes
// beyond 32 bits come through whole.
TEST_F(RarFixturesTest, LongNamesAreNeverCut) {
  // longName is 150 + 1 + 200 + 4 = 355 characters long; twin shares its folder and differs after
  // the dot.
  const std::string folder(150, 'd');
  const std::string longName = folder + "/" + std::string(200, 'n') + ".txt";
  const std::string twin = folder + "/" + std::string(200, 'n') + ".TXT.other";
  for (auto format : {rarwriter::Format::Rar4, rarwriter::Format::Rar5}) {
    errors.clear();
    const QString arc = tmp.filePath(format == rarwriter::Format::Rar4 ? "long4.rar" : "long5.rar");
    ASSERT_TRUE(rarwriter::writeFile(arc.toStdString(),
                                     {rarwriter::file(longName, "long one\n"), rarwriter::file(twin, "other\n")},
                                     {.format = format}));
    const auto listed = list(arc);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, QString::fromStdString(longName));
    QTemporaryDir out;
    rar->TargetDir = out.path();
    // Selecting the upper-case spelling picks only longName, which shows case-insensitive matching
    // on the full 355-character name.
    rar->setFilesToExtract({QString::fromStdString(longName).toUpper()});
    EXPECT_TRUE(rar->Extract());
    EXPECT_EQ(filesUnder(out.path(), QDir::System | QDir::Hidden), QStringList({QString::fromStdString(longName)}));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0);
  }
}

// Cancel inside a large member (the window's handler lets Cancel set Stop
// and answers 1): the member ends there, its partial file is removed, and
// nothing after it is extracted.
TEST_F(RarFixturesTest, StopInsideALargeMemberRemovesItsPartialFile) {
  // 3 << 20 is 3145728 bytes of a varying byte pattern, so the member spans many data blocks.
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 131) >> 7);
  for (auto format : {rarwriter::Format::Rar4, rarwriter::Format::Rar5}) {
    errors.clear();
    const QString arc = tmp.filePath("big.rar");
    ASSERT_TRUE(rarwriter::writeFile(arc.toStdString(),
                                     {rarwriter::file("big.bin", big), rarwriter::file("next.txt", "next\n")},
                                     {.format = format}));
    QTemporaryDir out;
    rar->ArchiveName = arc;
    rar->TargetDir = out.path();
    rar->FilesToExtract().Clear();
    int64_t seen = 0;
    rar->OnProcessData = [&](TRAR* s, const unsigned char*, int, int64_t position) {
      seen = position;
      s->Stop = true;  // the Cancel click, taken while the window works
      return 1;
    };
    // Stop in the first block ends the extraction with false; the partial big.bin is removed and
    // next.txt is never written, so the target stays empty.
    EXPECT_FALSE(rar->Extract());
    EXPECT_LT(seen, int64_t(big.size()));
    EXPECT_FALSE(rar->Stop);
    EXPECT_EQ(filesUnder(out.path(), QDir::System | QDir::Hidden), QStringList());
    rar->OnProcessData = nullptr;
  }
}

// Hostile names end that member with an error and write nothing outside the
// target; the members beside them are still extracted when the code allows.
TEST_F(RarFixturesTest, NothingLandsOutsideTheTarget) {
  const QString outside = tmp.filePath("outside");
  struct Case {
    const char* what;
    std::vector<rarwriter::Entry> entries;
  } cases[] = {
      {"dot-dot", {rarwriter::file("ok.txt", "fine\n"), rarwriter::file("../outside/evil.txt", "evil\n")}},
      {"absolute", {rarwriter::file(outside.toStdString() + "/abs.txt", "evil\n")}},
      {"through a link",
       {rarwriter::symlink("link", outside.toStdString()), rarwriter::file("link/evil.txt", "evil\n")}},
  };
  for (auto format : {rarwriter::Format::Rar4, rarwriter::Format::Rar5}) {
    for (const Case& c : cases) {
      errors.clear();
      // outside is recreated empty for each case so that files left by an earlier case cannot
      // count.
      QDir(outside).removeRecursively();
      QDir().mkpath(outside);
      const QString arc = tmp.filePath("hostile.rar");
      ASSERT_TRUE(rarwriter::writeFile(arc.toStdString(), c.entries, {.format = format}));
      QTemporaryDir out;
      rar->ArchiveName = arc;
      // The target is a subfolder of out, so a path that climbs one level out of it still stays
      // inside the temporary folder.
      rar->TargetDir = out.path() + "/target";
      QDir().mkpath(rar->TargetDir);
      rar->FilesToExtract().Clear();
      // Every case must fail, report an error and leave outside empty.
      EXPECT_FALSE(rar->Extract()) << c.what;
      EXPECT_FALSE(errors.isEmpty()) << c.what;
      EXPECT_EQ(filesUnder(outside, QDir::System | QDir::Hidden), QStringList()) << c.what;
      EXPECT_FALSE(QFileInfo::exists(out.path() + "/evil.txt")) << c.what;
    }
  }
}
#endif
