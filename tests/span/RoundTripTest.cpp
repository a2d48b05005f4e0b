// Sets written from archives of zip, 7zz, our engine and raw bytes, at
// volume sizes that put headers, member data, the directory and the end
// record across boundaries; joined again they equal their source byte for
// byte, and a set read from its last volume lists and extracts the same.
#include <QDirIterator>
#include <QRandomGenerator>

#include "SpanFixture.h"
#include "ZipSpan.h"

namespace span {
namespace {

// Fills n bytes from a generator seeded with seed, so a given pair always gives the same bytes:
// randomBytes(40000, 7) is identical on every run, which keeps the source archives, and so where
// volume boundaries fall, repeatable.
QByteArray randomBytes(int n, quint32 seed) {
  QRandomGenerator g(seed);
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = char(g.bounded(256));
  return b;
}

// Each test gets a fresh temporary folder; the make methods below write their inputs there and
// return the path of the source archive they built.
class RoundTrip : public ::testing::Test {
 public:
  // Stopping here keeps every later path() from pointing into a folder that was never created.
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

  QString path(const QString& name) const { return tmp.filePath(name); }

  // Files under src/ for the archivers.
  void files() {
    // The mix gives the archivers a 40000-byte random member, a long text, an empty file, and
    // non-ASCII names, one of them in a subfolder.
    writeAll(path("src/random.bin"), randomBytes(40000, 7));
    QByteArray text;
    for (int i = 0; i < 3000; ++i) text += "line " + QByteArray::number(i) + "\n";
    writeAll(path("src/text.txt"), text);
    writeAll(path("src/empty.txt"), QByteArray());
    writeAll(path(QStringLiteral("src/ünïcødé.txt")), "utf-8 name");
    writeAll(path(QStringLiteral("src/sub/日本語.txt")), "more");
  }

  QString zipMade() {
    files();
    writeAll(path("comment.txt"), "the archive comment\n");
    // The shell is needed for the redirect that feeds comment.txt to -z as the archive comment;
    // writing to ../zip.zip keeps the archive outside the folder being packed.
    EXPECT_EQ(run("sh", {"-c", "zip -q -r -X -z ../zip.zip . < ../comment.txt"}, path("src")), 0);
    return path("zip.zip");
  }
  QString zipStreamed() {
    files();
    // Input from a pipe: zip writes each such member with a data descriptor.
    EXPECT_EQ(run("sh", {"-c", "cat random.bin | zip -q -X ../dd.zip - && cat text.txt | zip -q -X ../dd.zip - "
                               "&& zip -q -X ../dd.zip empty.txt"},
                  path("src")),
              0);
    // Three runs append to the same dd.zip: the first two read stdin through the "-" name, the
    // third adds empty.txt by name.
    return path("dd.zip");
  }
  QString sevenZipMade() {
    files();
    // Run inside src so the stored paths are relative to it; -bd and -bso0 keep 7zz quiet.
    EXPECT_EQ(run("7zz", {"a", "-tzip", "-bd", "-bso0", "../7z.zip", "."}, path("src")), 0);
    return path("7z.zip");
  }
  QString raw() {
    std::vector<RawMember> m;
    // Fields are name, data, descriptor, comment, extra; the case-only and repeated readme.txt
    // names would collide on extraction, which is why this source is not marked extractable.
    m.push_back({"Readme.txt", "upper", 0, "first", {}});
    m.push_back({"readme.txt", "lower", 16, {}, {}});
    m.push_back({"readme.txt", "repeated name", 12, "third", {}});
    m.push_back({QByteArray(300, 'n'), randomBytes(3000, 3), 12, {}, {}});
    m.push_back({"empty", {}, 16, {}, {}});
    // The explicit length 8 keeps the bytes after the embedded zero byte, which a plain C string
    // would cut off.
    m.push_back({"extra", "with an extra field", 0, {}, QByteArray("\xfe\xca\x04\x00" "abcd", 8)});
    writeAll(path("raw.zip"), rawArchive(m, "raw archive comment"));
    return path("raw.zip");
  }
  QString thousand() {
    // A thousand tiny members make a central directory larger than their data, so at small volume
    // sizes the directory itself spreads over many volumes.
    for (int i = 0; i < 1000; ++i) writeAll(path(QStringLiteral("many/f%1.txt").arg(i)), "member " + QByteArray::number(i));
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
    // Adds src/ recursively with directory entries, through the library found in TOVRIK_BIN_DIR; a
    // SuccessCount above 0 is the check that something was added.
    e.Add();
    EXPECT_GT(e.SuccessCount(), 0);
    return path("engine.zip");
  }

  QTemporaryDir tmp;
};

// Collects entry names in the order DirEntries gives them, so comparing two lists also compares
// their order.
QStringList namesOf(const QString& archive) {
  TZipEngine e;
  e.Unattended = true;
  e.setZipFileName(archive);
  QStringList out;
  for (const ZipDirEntry& d : e.DirEntries()) out << d.Name;
  return out;
}

// Relative path -> content of every file under a folder.
std::map<QString, QByteArray> tree(const QString& folder) {
  std::map<QString, QByteArray> out;
  // Only files are listed, hidden ones included; directories are not keys, so only files and their
  // contents are compared.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    // Keys are relative to folder, so trees extracted into different folders compare equal when
    // their files match.
    out[QDir(folder).relativeFilePath(p)] = readAll(p);
  }
  return out;
}

// For each source the archive is split at many volume sizes, each set is checked and joined back
// from its last volume, and extractable sources are then extracted from a set and compared with
// extraction from the source itself.
TEST_F(RoundTrip, JoinedSetsEqualTheirSources) {
  struct Source {
    const char* title;
    // make is a pointer to a member function, called on this fixture to build the source.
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
    // tool is what the source needs on PATH; the engine and raw sources ask only for sh, so they
    // run wherever the tests can start a shell.
    if (!haveTool(QString::fromLatin1(src.tool))) {
      std::printf("skipped %s: %s is not installed\n", src.title, src.tool);
      continue;
    }
    // Clears the previous source's src/ so files() starts from an empty folder.
    QDir(path("src")).removeRecursively();
    const QString source = (this->*src.make)();
    const QByteArray original = readAll(source);
    ASSERT_FALSE(original.isEmpty());
    TZipEngine probe;
    probe.Unattended = true;
    probe.setZipFileName(source);
    // The comment as UTF-8 bytes tells checkSet how far before the end of the last volume the end
    // record begins.
    const QByteArray comment = probe.ArchiveComment().toUtf8();

    const int64_t size = original.size();
    // The fixed sizes step through small odd values so boundaries land in headers, names, data and
    // the directory; size - 1, size and size + 100 try volumes right around the archive's own
    // length.
    std::vector<int64_t> sizes = {400, 457, 512, 613, 777, 1000, 1399, 2048, 3001, 4096, 6000, 10000, 33333,
                                  size - 1, size, size + 100};
    // Larger archives get three sizes only; for a 150000-byte source these are 4096, 30011 and
    // 75001.
    if (size > 100000) sizes = {4096, 30011, size / 2 + 1};
    // seen ORs each set's shape, so every layout must turn up at some size, not at every size.
    SetShape seen;
    for (const int64_t volumeSize : sizes) {
      SCOPED_TRACE(volumeSize);
      QDir(path("set")).removeRecursively();
      QDir().mkpath(path("set"));
      TZipEngine e;
      QStringList messages;
      // Copy progress is expected; any other message is collected and must be absent once the set
      // is joined.
      e.OnMessage = [&](TZipEngine*, int, const QString& t) {
        if (!t.startsWith("Copying: ")) messages << t;
      };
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
      // Every volume, the last included, must fit within MaxVolumeSize.
      for (const QString& v : volumes) EXPECT_LE(QFileInfo(v).size(), volumeSize);
      // The first volume must carry the source's modification time.
      EXPECT_EQ(QFileInfo(volumes.first()).lastModified(), QFileInfo(source).lastModified());

      QString joined = path("joined.zip");
      // Joins from the last volume; joined is passed as a variable and must still name joined.zip
      // afterwards.
      ASSERT_EQ(e.ReadSpan(volumes.last(), joined), 0) << messages.join('|').toStdString();
      EXPECT_EQ(joined, path("joined.zip"));
      EXPECT_TRUE(readAll(joined) == original) << "joined archive differs from its source";
      EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
      // unzip tests the joined archive only at the first and last size in the list, to keep the
      // loop short.
      if (volumeSize == sizes.front() || volumeSize == sizes.back()) {
        EXPECT_EQ(run("unzip", {"-tq", joined}), 0);
      }
    }
    // None of the writes may change the source's bytes.
    EXPECT_EQ(readAll(source), original) << "the source is left as it was";
    // Only the smaller sources go through enough sizes for every layout to have appeared.
    if (size < 100000) {
      EXPECT_TRUE(seen.endRecordAlone);
      EXPECT_TRUE(seen.directoryAcrossVolumes);
      EXPECT_TRUE(seen.memberAcrossVolumes);
      EXPECT_TRUE(seen.memberOverSeveral);
    }

    // Listed and extracted from its last volume, the set gives what the
    // source gives.
    if (!src.extractable) continue;
    // A fresh 4096-byte set is listed from its last volume, then extracted into out/set while the
    // source goes into out/src, with identical engine settings.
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
      EXPECT_GT(x.SuccessCount(), 0);
      // Checked after each extraction, so a leftover from the set's extraction is caught before
      // the source's runs.
      EXPECT_TRUE(QDir(path("scratch")).isEmpty()) << "the joined temporary archive is gone";
    }
    QDir::setCurrent(tmp.path());
    EXPECT_EQ(tree(path("out/set")), tree(path("out/src")));
    // A non-empty tree keeps two empty extractions from passing as equal.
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
  e.OnMessage = [&](TZipEngine*, int, const QString& t) {
    // Verbose adds "Temporary zipfile: " lines, expected like copy progress; anything else fails
    // the test.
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
  // The 40000 random bytes alone fill four 10000-byte volumes, so at least five are expected.
  EXPECT_GE(volumes.size(), 5);
  EXPECT_TRUE(QDir(path("scratch")).isEmpty()) << "the temporary archive is gone";
  // The engine must report idle once Add has returned.
  EXPECT_FALSE(e.ZipBusy());
  QString joined = path("joined.zip");
  ASSERT_EQ(e.ReadSpan(volumes.last(), joined), 0);
  EXPECT_EQ(run("unzip", {"-tq", joined}), 0);
  // Names listed straight from the last volume must match those of the joined archive.
  EXPECT_EQ(namesOf(volumes.last()), namesOf(joined));
}

// run merges stdout and stderr into out, so errors and volume lists are both searched there; each
// refused command exits with 2.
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
  // On success the CLI prints each volume path on its own line, in order, exactly as volumesOf
  // finds them.
  EXPECT_EQ(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts), volumes);
  // An earlier set is replaced only with -o.
  EXPECT_EQ(run(cli, {"span", source, path("set/arch.zip"), "--size", "20000"}, {}, &out), 2);
  EXPECT_TRUE(out.contains("use -o"));
  // With -o the same command replaces the earlier set.
  ASSERT_EQ(run(cli, {"span", source, path("set/arch.zip"), "--size", "20000", "-o"}, {}, &out), 0);

  // Listing through the last volume shows member names and the archive comment; testing must print
  // no copy progress.
  ASSERT_EQ(run(cli, {"l", volumes.last()}, {}, &out), 0) << out.constData();
  EXPECT_TRUE(out.contains("random.bin"));
  EXPECT_TRUE(out.contains("the archive comment"));
  ASSERT_EQ(run(cli, {"t", volumes.last()}, {}, &out), 0) << out.constData();
  EXPECT_FALSE(out.contains("Copying"));
  ASSERT_EQ(run(cli, {"x", volumes.last(), "-d", path("x")}, {}, &out), 0) << out.constData();
  EXPECT_EQ(readAll(path("x/random.bin")), readAll(path("src/random.bin")));
  ASSERT_EQ(run(cli, {"join", volumes.last(), path("joined.zip")}, {}, &out), 0) << out.constData();
  EXPECT_EQ(readAll(path("joined.zip")), readAll(source));
  // Joining the first volume says which it is.
  EXPECT_EQ(run(cli, {"join", volumes.first(), path("j2.zip")}, {}, &out), 2);
  EXPECT_TRUE(out.contains("This is the first disk in a backup set")) << out.constData();
  // The refused join leaves no output file behind.
  EXPECT_FALSE(QFileInfo::exists(path("j2.zip")));
}

}  // namespace
}  // namespace span
