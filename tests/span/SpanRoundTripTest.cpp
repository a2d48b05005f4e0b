// Sets written from archives of zip, 7zz, our engine and raw bytes, at
// volume sizes that put headers, member data, the directory and the end
// record across boundaries; joined again they equal their source byte for
// byte, and a set read from its last volume lists and extracts the same.
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "../sfx/Zip64Sources.h"
#include "SpanFixture.h"
#include "ZipSpan.h"

namespace span {
namespace {

// Same seed and length always yield the same bytes, as for randomBytes(3000, 3) in the raw
// source's long member, so archive sizes and volume boundaries repeat from run to run.
QByteArray randomBytes(int n, quint32 seed) {
  QRandomGenerator g(seed);
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = char(g.bounded(256));
  return b;
}

// Owns the temporary folder that each test writes its sources, sets and extraction output into.
class RoundTrip : public ::testing::Test {
 public:
  // Asserting here stops the test before any path() under a missing folder is used.
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  QString path(const QString& name) const { return tmp.filePath(name); }

  // Files under src/ for the archivers.
  void files() {
    // Gives the archivers a 40000-byte random file, a long text, an empty file and non-ASCII
    // names, one in a subfolder.
    writeFile(path("src/random.bin"), randomBytes(40000, 7));
    QByteArray text;
    for (int i = 0; i < 3000; ++i) text += "line " + QByteArray::number(i) + "\n";
    writeFile(path("src/text.txt"), text);
    writeFile(path("src/empty.txt"), QByteArray());
    writeFile(path(QStringLiteral("src/ünïcødé.txt")), "utf-8 name");
    writeFile(path(QStringLiteral("src/sub/日本語.txt")), "more");
  }

  QString zipMade() {
    files();
    writeFile(path("comment.txt"), "the archive comment\n");
    // -z takes the archive comment from stdin, fed by the shell's redirect; ../zip.zip keeps the
    // archive outside the folder it packs.
    EXPECT_EQ(run("sh", {"-c", "zip -q -r -X -z ../zip.zip . < ../comment.txt"}, path("src")), 0);
    return path("zip.zip");
  }
  QString zipStreamed() {
    files();
    // Input from a pipe: zip writes each such member with a data descriptor.
    EXPECT_EQ(run("sh",
                  {"-c",
                   "cat random.bin | zip -q -X ../dd.zip - && cat text.txt | zip -q -X ../dd.zip - "
                   "&& zip -q -X ../dd.zip empty.txt"},
                  path("src")),
              0);
    // dd.zip is built by three appending runs: random.bin and text.txt piped in under the name
    // "-", empty.txt by name.
    return path("dd.zip");
  }
  QString sevenZipMade() {
    files();
    EXPECT_EQ(run("7zz", {"a", "-tzip", "-bd", "-bso0", "../7z.zip", "."}, path("src")), 0);
    // Run inside src so stored paths are relative; -bd and -bso0 silence 7zz's progress and
    // output.
    return path("7z.zip");
  }
  QString raw() {
    std::vector<RawMember> m;
    // The case-differing and duplicated readme.txt names cannot all survive extraction into one
    // folder, so this source is joined and checked but never extracted.
    m.push_back({"Readme.txt", "upper", 0, "first", {}});
    m.push_back({"readme.txt", "lower", 16, {}, {}});
    m.push_back({"readme.txt", "repeated name", 12, "third", {}});
    m.push_back({QByteArray(300, 'n'), randomBytes(3000, 3), 12, {}, {}});
    m.push_back({"empty", {}, 16, {}, {}});
    // The extra bytes are passed with their length 8 so the embedded zero byte does not cut them
    // short.
    m.push_back({"extra",
                 "with an extra field",
                 0,
                 {},
                 QByteArray("\xfe\xca\x04\x00"
                            "abcd",
                            8)});
    writeFile(path("raw.zip"), rawArchive(m, "raw archive comment"));
    return path("raw.zip");
  }
  QString thousand() {
    for (int i = 0; i < 1000; ++i)
      writeFile(path(QStringLiteral("many/f%1.txt").arg(i)), "member " + QByteArray::number(i));
    EXPECT_EQ(run("sh", {"-c", "zip -q -r -X ../many.zip ."}, path("many")), 0);
    return path("many.zip");
  }
  QString engineMade() {
    files();
    TZipEngine e;
    e.Unattended = true;
    e.setDLLDirectory(QStringLiteral(TOVRIK_BIN_DIR));
    e.setZipFileName(path("engine.zip"));
    e.AddOptions = AddOpts{AddDirNames, AddRecurseDirs};
    e.FSpecArgs = QStringList{path("src/")};
    // Adds src/ recursively with directory names, using the library from TOVRIK_BIN_DIR.
    e.Add();
    EXPECT_GT(e.SuccessCount(), 0);
    return path("engine.zip");
  }

  QTemporaryDir tmp;
};

QStringList namesOf(const QString& archive) {
  TZipEngine e;
  e.Unattended = true;
  e.setZipFileName(archive);
  QStringList out;
  // DirEntries order is kept, so comparing two lists checks order as well as names.
  for (const ZipDirEntry& d : e.DirEntries()) out << d.Name;
  return out;
}

// Relative path -> content of every file under a folder.
std::map<QString, QByteArray> tree(const QString& folder) {
  std::map<QString, QByteArray> out;
  // Files only, hidden ones included, keyed by path relative to folder so that two extraction
  // folders compare by content alone.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    out[QDir(folder).relativeFilePath(p)] = readFile(p);
  }
  return out;
}

// Splits each source at many sizes, checks each set and joins it back from its last volume;
// extractable sources are also extracted from a set and from themselves, and the results compared.
TEST_F(RoundTrip, JoinedSetsEqualTheirSources) {
  struct Source {
    const char* title;
    QString (RoundTrip::*make)();
    const char* tool;
    bool extractable;  // names unique, so extracting compares one to one
  };
  const Source sources[] = {
      {"zip: empty member, UTF-8 names, archive comment", &RoundTrip::zipMade, "zip", true},
      {"zip from a pipe: data descriptors", &RoundTrip::zipStreamed, "zip", true},
      {"7zz", &RoundTrip::sevenZipMade, "7zz", true},
      {"our engine", &RoundTrip::engineMade, "sh", true},
      {"raw: 12- and 16-byte descriptors, names by case and repeated, 300-byte name", &RoundTrip::raw, "sh", false},
      {"1,000 members", &RoundTrip::thousand, "zip", true},
  };
  for (const Source& src : sources) {
    SCOPED_TRACE(src.title);
    // Sources needing only sh run wherever a shell can start.
    if (!haveTool(QString::fromLatin1(src.tool))) {
      std::printf("skipped %s: %s is not installed\n", src.title, src.tool);
      continue;
    }
    // Clears src so each source's files() writes into an empty folder.
    QDir(path("src")).removeRecursively();
    const QString source = (this->*src.make)();
    const QByteArray original = readFile(source);
    ASSERT_FALSE(original.isEmpty());
    TZipEngine probe;
    probe.Unattended = true;
    probe.setZipFileName(source);
    // The comment's UTF-8 bytes let checkSet locate the end record at the tail of the last volume.
    const QByteArray comment = probe.ArchiveComment().toUtf8();

    const int64_t size = original.size();
    // Odd small sizes shift boundaries through every kind of record; the last three sit around the
    // archive's own length.
    std::vector<int64_t> sizes = {400,  457,  512,  613,   777,   1000,     1399, 2048,
                                  3001, 4096, 6000, 10000, 33333, size - 1, size, size + 100};
    // Over 100000 bytes only three sizes: a 120000-byte archive uses 4096, 30011 and 60001.
    if (size > 100000) sizes = {4096, 30011, size / 2 + 1};
    // Accumulates shapes over all sizes, so each layout need only occur once.
    SetShape seen;
    for (const int64_t volumeSize : sizes) {
      SCOPED_TRACE(volumeSize);
      QDir(path("set")).removeRecursively();
      QDir().mkpath(path("set"));
      TZipEngine e;
      QStringList messages;
      // keepMessages drops copy progress; whatever else arrives must be absent after the join.
      keepMessages(e, messages);
      e.Unattended = true;
      e.HowToDelete = htdFinal;
      e.MaxVolumeSize = volumeSize;
      e.MinFreeVolumeSize = 0;
      ASSERT_EQ(e.WriteSpan(source, path("set/arch.zip")), 0) << messages.join('|').toStdString();
      const QStringList volumes = volumesOf(path("set/arch.zip"));
      const SetShape shape = checkSet(volumes, comment);
      seen.endRecordAlone |= shape.endRecordAlone;
      seen.directoryAcrossVolumes |= shape.directoryAcrossVolumes;
      seen.memberAcrossVolumes |= shape.memberAcrossVolumes;
      seen.memberOverSeveral |= shape.memberOverSeveral;
      // Each volume, the last one included, must stay within the limit.
      for (const QString& v : volumes) EXPECT_LE(QFileInfo(v).size(), volumeSize);
      // The first volume must keep the source's modification time.
      EXPECT_EQ(QFileInfo(volumes.first()).lastModified(), QFileInfo(source).lastModified());

      QString joined = path("joined.zip");
      // Joined from the last volume; joined stays a named variable and must still point at
      // joined.zip afterwards.
      ASSERT_EQ(e.ReadSpan(volumes.last(), joined), 0) << messages.join('|').toStdString();
      EXPECT_EQ(joined, path("joined.zip"));
      EXPECT_TRUE(readFile(joined) == original) << "joined archive differs from its source";
      EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
      // unzip tests the join only at the first and last sizes listed.
      if (volumeSize == sizes.front() || volumeSize == sizes.back()) {
        EXPECT_EQ(run("unzip", {"-tq", joined}), 0);
      }
    }
    // All the writes must leave the source's bytes as they were.
    EXPECT_EQ(readFile(source), original) << "the source is left as it was";
    // Only the smaller sources go through enough sizes for every layout to show.
    if (size < 100000) {
      EXPECT_TRUE(seen.endRecordAlone);
      EXPECT_TRUE(seen.directoryAcrossVolumes);
      EXPECT_TRUE(seen.memberAcrossVolumes);
      EXPECT_TRUE(seen.memberOverSeveral);
    }

    // Listed and extracted from its last volume, the set gives what the
    // source gives.
    if (!src.extractable) continue;
    // One 4096-byte set is listed and extracted from its last volume, and the result is held
    // against the same done to the source.
    QDir(path("set")).removeRecursively();
    QDir(path("out")).removeRecursively();
    QDir().mkpath(path("set"));
    TZipEngine e;
    e.Unattended = true;
    e.MaxVolumeSize = 4096;
    e.MinFreeVolumeSize = 0;
    ASSERT_EQ(e.WriteSpan(source, path("set/arch.zip")), 0);
    const QString last = volumesOf(path("set/arch.zip")).last();
    EXPECT_EQ(namesOf(last), namesOf(source));
    for (const auto& [archive, folder] : {std::pair{last, QString("out/set")}, std::pair{source, QString("out/src")}}) {
      QDir().mkpath(path(folder));
      TZipEngine x;
      x.Unattended = true;
      x.TempDir = path("scratch");
      QDir().mkpath(x.TempDir);
      x.setDLLDirectory(QStringLiteral(TOVRIK_BIN_DIR));
      x.setZipFileName(archive);
      x.ExtrBaseDir = path(folder);
      x.ExtrOptions = ExtrOpts{ExtrDirNames, ExtrOverWrite};
      x.Extract();
      // Each extraction, from the set or the source, must report success.
      EXPECT_GT(x.SuccessCount(), 0);
      // Checked after each extraction, so a leftover from the set is caught before the source is
      // extracted.
      EXPECT_TRUE(QDir(path("scratch")).isEmpty()) << "the joined temporary archive is gone";
    }
    QDir::setCurrent(tmp.path());
    EXPECT_EQ(tree(path("out/set")), tree(path("out/src")));
    // A non-empty source tree keeps two empty trees from matching.
    EXPECT_FALSE(tree(path("out/src")).empty());
  }
}

// Add with spanning: the library writes a new archive into a temporary
// file, which becomes the set and is then deleted.
TEST_F(RoundTrip, AddWithSpanningWritesASet) {
  files();
  QDir().mkpath(path("set"));
  QDir().mkpath(path("scratch"));
  TZipEngine e;
  QStringList messages;
  // Verbose adds "Temporary zipfile: " lines, expected like copy progress; anything else fails the
  // test.
  e.OnMessage = [&](TZipEngine*, int, const QString& t) {
    if (!t.startsWith("Copying: ") && !t.startsWith("Temporary zipfile: ")) messages << t;
  };
  e.Unattended = true;
  e.Verbose = true;
  e.TempDir = path("scratch");
  e.MaxVolumeSize = 10000;
  e.MinFreeVolumeSize = 0;
  e.setDLLDirectory(QStringLiteral(TOVRIK_BIN_DIR));
  e.setZipFileName(path("set/arch.zip"));
  e.AddOptions = AddOpts{AddDirNames, AddRecurseDirs, AddDiskSpan};
  e.FSpecArgs = QStringList{path("src/")};
  e.Add();
  EXPECT_GT(e.SuccessCount(), 0) << messages.join('|').toStdString();
  const QStringList volumes = volumesOf(path("set/arch.zip"));
  // The 40000 random bytes alone fill four 10000-byte volumes, so five or more are expected.
  EXPECT_GE(volumes.size(), 5);
  EXPECT_TRUE(QDir(path("scratch")).isEmpty()) << "the temporary archive is gone";
  // The engine must be idle once Add returns.
  EXPECT_FALSE(e.ZipBusy());
  QString joined = path("joined.zip");
  ASSERT_EQ(e.ReadSpan(volumes.last(), joined), 0);
  EXPECT_EQ(run("unzip", {"-tq", joined}), 0);
  EXPECT_EQ(namesOf(volumes.last()), namesOf(joined));
}

TEST_F(RoundTrip, CommandLineSpansJoinsListsTestsAndExtracts) {
  const QString source = zipMade();
  const QString cli = QStringLiteral(TOVRIK_CLI);
  QByteArray out;
  // The target folder does not exist yet.
  ASSERT_EQ(run(cli, {"span", source, path("set/arch.zip"), "--size", "20000"}, {}, &out), 2) << out.constData();
  EXPECT_TRUE(out.contains("Creation of output file failed")) << out.constData();
  QDir().mkpath(path("set"));
  ASSERT_EQ(run(cli, {"span", source, path("set/arch.zip"), "--size", "20000"}, {}, &out), 0) << out.constData();
  const QStringList volumes = volumesOf(path("set/arch.zip"));
  ASSERT_GE(volumes.size(), 3);
  // Success prints each volume path on its own line, matching volumesOf in order.
  EXPECT_EQ(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts), volumes);
  // An earlier set is replaced only with -o.
  EXPECT_EQ(run(cli, {"span", source, path("set/arch.zip"), "--size", "20000"}, {}, &out), 2);
  EXPECT_TRUE(out.contains("use -o"));
  // With -o the refused command goes through and replaces the set.
  ASSERT_EQ(run(cli, {"span", source, path("set/arch.zip"), "--size", "20000", "-o"}, {}, &out), 0);

  // Listing and testing go through the last volume; testing prints no copy progress.
  ASSERT_EQ(run(cli, {"l", volumes.last()}, {}, &out), 0) << out.constData();
  EXPECT_TRUE(out.contains("random.bin"));
  EXPECT_TRUE(out.contains("the archive comment"));
  ASSERT_EQ(run(cli, {"t", volumes.last()}, {}, &out), 0) << out.constData();
  EXPECT_FALSE(out.contains("Copying"));
  ASSERT_EQ(run(cli, {"x", volumes.last(), "-d", path("x")}, {}, &out), 0) << out.constData();
  EXPECT_EQ(readFile(path("x/random.bin")), readFile(path("src/random.bin")));
  ASSERT_EQ(run(cli, {"join", volumes.last(), path("joined.zip")}, {}, &out), 0) << out.constData();
  EXPECT_EQ(readFile(path("joined.zip")), readFile(source));
  // Joining the first volume says which it is.
  EXPECT_EQ(run(cli, {"join", volumes.first(), path("j2.zip")}, {}, &out), 2);
  EXPECT_TRUE(out.contains("This is the first disk in a backup set")) << out.constData();
  // The refused join writes no output file.
  EXPECT_FALSE(QFileInfo::exists(path("j2.zip")));
}

// ZIP64 archives of several writers, split at a few sizes: the set's
// ZIP64 fields, ZIP64 end record and locator name each volume and offset so
// that Info-ZIP joins the set (its volumes renamed to its .z01 ... .zip
// naming) into an archive that tests clean, and our own join gives the
// source's bytes again.
TEST_F(RoundTrip, Zip64SetsJoinToTheirSources) {
  // The body runs for each Made that forEachSource hands it: the source description, its archive
  // path and a base folder under which the set and the joined archive are written.
  zip64src::forEachSource("span64-XXXXXX", QStringLiteral(TOVRIK_CLI), [&](const zip64src::Made& m) {
    const zip64src::Source& src = m.src;
    const QString& source = m.zip;
    const QDir trees(m.base);
    const QByteArray original = readFile(source);
    const int64_t size = original.size();
    // Big sources get one size of 1 << 31; over 1000000 bytes, 1000000 and just over half;
    // otherwise 4096, 30011 and just over half, e.g. 600000 bytes gives 4096, 30011 and 300001.
    // Just over half always makes two volumes or more.
    const std::vector<int64_t> sizes = src.big          ? std::vector<int64_t>{int64_t(1) << 31}
                                       : size > 1000000 ? std::vector<int64_t>{1000000, size / 2 + 1}
                                                        : std::vector<int64_t>{4096, 30011, size / 2 + 1};
    for (const int64_t volumeSize : sizes) {
      SCOPED_TRACE(volumeSize);
      const QString set = trees.filePath("set");
      QDir(set).removeRecursively();
      QDir().mkpath(set);
      TZipEngine e;
      QStringList messages;
      keepMessages(e, messages);
      e.Unattended = true;
      e.MaxVolumeSize = volumeSize;
      e.MinFreeVolumeSize = 0;
      ASSERT_EQ(e.WriteSpan(source, set + "/arch.zip"), 0) << messages.join('|').toStdString();
      const QStringList volumes = volumesOf(set + "/arch.zip");
      // Fewer than two volumes would leave the set's spanning fields untried.
      ASSERT_GE(volumes.size(), 2);
      for (const QString& v : volumes) EXPECT_LE(QFileInfo(v).size(), volumeSize);

      const QString joined = trees.filePath("joined.zip");
      // ReadSpan gets a copy of the path, keeping joined const for the reads that follow.
      QString target = joined;
      ASSERT_EQ(e.ReadSpan(volumes.last(), target), 0) << messages.join('|').toStdString();
      EXPECT_TRUE(readFile(joined) == original) << "joined archive differs from its source";
      EXPECT_EQ(run("unzip", {"-tq", joined}), 0);
      EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
      // Removed so the next size starts without it.
      QFile::remove(joined);

      // The big set is left to our own join above: Info-ZIP 3.0's join of
      // a member spread over 2 GiB volumes reports a bad CRC although the
      // set joins byte for byte to its source.
      if (src.big || volumeSize != sizes.front() || !haveTool("zip")) continue;
      // Only non-big sources at their first size, with zip installed, reach this point.
      const QString iz = trees.filePath("iz");
      QDir(iz).removeRecursively();
      QDir().mkpath(iz);
      // The last volume becomes arch.zip and the others arch.z01, arch.z02, ..., with arg padding
      // the number to two digits, so a three-volume set becomes arch.z01, arch.z02 and arch.zip.
      // The renames move the volumes out of set, which the next size recreates.
      for (int v = 0; v < volumes.size(); ++v)
        QFile::rename(volumes[v],
                      iz + (v + 1 == volumes.size() ? QStringLiteral("/arch.zip")
                                                    : QStringLiteral("/arch.z%1").arg(v + 1, 2, 10, QChar('0'))));
      QByteArray said;
      // zip -s 0 with --out reads the split set through arch.zip and writes it as one archive;
      // running inside iz lets the relative names resolve.
      EXPECT_EQ(run("zip", {"-s", "0", "arch.zip", "--out", "whole.zip"}, iz, &said), 0) << said.constData();
      // Failure output is cut to its first 2000 bytes.
      EXPECT_EQ(run("unzip", {"-tq", iz + "/whole.zip"}, {}, &said), 0) << said.left(2000).constData();
      QDir(iz).removeRecursively();
    }
  });
}

// Where a central header keeps its volume and offset: its own fields, or
// the ZIP64 field behind the sizes it widens; a value that does not fit
// where it has to go is refused and nothing is changed.
TEST(SpanHelpers, CentralHeaderRelocation) {
  // Builds a ZIP64 extra field: 4 header bytes, then each 8-byte value, then each 4-byte value,
  // all little-endian; the header gets the ZIP64 tag and the data length, so field({9}, {70000})
  // is 16 bytes with a length of 12.
  auto field = [](std::initializer_list<uint64_t> eights, std::initializer_list<uint32_t> fours) {
    std::string f(4, '\0');
    for (uint64_t v : eights) {
      unsigned char b[8];
      zipformat::put64(b, v);
      f.append(reinterpret_cast<char*>(b), 8);
    }
    for (uint32_t v : fours) {
      unsigned char b[4];
      zipformat::put32(b, v);
      f.append(reinterpret_cast<char*>(b), 4);
    }
    zipformat::put16(reinterpret_cast<unsigned char*>(f.data()), zipformat::ExtraZip64);
    zipformat::put16(reinterpret_cast<unsigned char*>(f.data()) + 2, uint16_t(f.size() - 4));
    return f;
  };
  // Its 9 bytes sit ahead of the ZIP64 field, so the search must step over another field first.
  const std::string other("\x55\x54\x05\x00\x03\x01\x02\x03\x04", 9);  // a field in front of it
  // In a header field these saturated values say the real value lives in the ZIP64 field.
  constexpr uint32_t S32 = 0xFFFFFFFF;
  constexpr uint16_t S16 = 0xFFFF;
  // Each case sets the header's sizes, offset, disk and extra bytes, the disk and offset to move
  // to, whether that must succeed, and the header fields and extra bytes expected afterwards.
  struct Case {
    const char* what;
    uint32_t unpacked, packed, offset;
    uint16_t disk;
    std::string extra;
    uint32_t newDisk;
    uint64_t newOffset;
    bool fits;
    uint32_t headerOffset;  // expected in the header
    uint16_t headerDisk;
    std::string extraAfter;
  };
  // In "offset in the field after both sizes" both sizes are saturated, so the field holds
  // unpacked, packed and offset in that order, and 6000000000 replaces the third value while disk
  // 2 fits in the header. In "only the packed size widened" the offset is classic, so 43 goes in
  // the header and the field keeps its size alone. A new offset of exactly 0xFFFFFFFF is refused,
  // as is a disk of 70000 that would have to fit in 16 bits.
  const std::vector<Case> cases = {
      {"classic fields", 10, 10, 500, 0, "", 3, 77, true, 77, 3, ""},
      {"classic offset too large", 10, 10, 500, 0, "", 3, uint64_t(S32), false, 500, 0, ""},
      {"classic disk too large", 10, 10, 500, 0, "", 70000, 77, false, 500, 0, ""},
      {"offset in the field after both sizes", S32, S32, S32, 0, other + field({1, 2, 5000000000}, {}), 2, 6000000000,
       true, S32, 2, other + field({1, 2, 6000000000}, {})},
      {"offset and disk in the field, sizes classic", 10, 10, S32, S16, field({5000000000}, {4}), 70000, 9, true, S32,
       S16, field({9}, {70000})},
      {"only the packed size widened", 10, S32, 42, 0, field({5000000000}, {}), 1, 43, true, 43, 1,
       field({5000000000}, {})},
      {"saturated offset without a field", 10, 10, S32, 0, other, 1, 43, false, S32, 0, other},
      {"field too short for the offset", S32, 10, S32, 0, field({1}, {}), 1, 43, false, S32, 0, field({1}, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zipformat::CentralHeader h;
    h.unpackedSize = c.unpacked;
    h.packedSize = c.packed;
    h.localHeaderOffset = c.offset;
    h.diskStart = c.disk;
    h.extraLength = uint16_t(c.extra.size());
    unsigned char bytes[zipformat::CentralHeaderSize];
    // encode writes the fixed header from h, so the saturated values sit in the bytes
    // relocateCentralHeader reads.
    h.encode(bytes);
    std::string extra = c.extra;
    // The result must match fits; refused cases then expect the header and extra bytes exactly as
    // they were before the call.
    EXPECT_EQ(zipspan::relocateCentralHeader(bytes, extra, c.newDisk, c.newOffset), c.fits);
    const zipformat::CentralHeader after = zipformat::CentralHeader::decode(bytes);
    EXPECT_EQ(after.localHeaderOffset, c.headerOffset);
    EXPECT_EQ(after.diskStart, c.headerDisk);
    // The sizes must come out unchanged whether the call succeeds or is refused.
    EXPECT_EQ(after.unpackedSize, c.unpacked);
    EXPECT_EQ(after.packedSize, c.packed);
    EXPECT_TRUE(extra == c.extraAfter);
  }
}

}  // namespace
}  // namespace span
