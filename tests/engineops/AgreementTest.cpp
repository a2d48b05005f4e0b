// What the window lists is what extraction writes: the component's reader
// and the extract library read the same directory the same way, on archives
// made to make them differ and on thousands of damaged ones.
#include <QDirIterator>
#include <unistd.h>
#include <QFileInfo>
#include <map>
#include <random>
#include <set>

#include "OpsFixture.h"
#include "ZipFixture.h"

namespace {

using Sizes = std::map<QString, std::set<int64_t>>;

// A member name as the file it becomes: "\" separates folders as "/" does,
// and empty and "." components are dropped. Empty for a folder entry.
QString asPath(QString name) {
  name.replace(u'\\', u'/');
  if (name.endsWith(u'/')) return {};
  QStringList parts;
  for (const QString& p : name.split(u'/'))
    if (!p.isEmpty() && p != QLatin1String(".")) parts << p;
  return parts.join(u'/');
}

class Agreement : public OpsFixture {
 protected:
  void SetUp() override {
    OpsFixture::SetUp();
    engine.setDLLDirectory(QStringLiteral(ENGINE_LIB_DIR));
    engine.Unattended = true;
    // Held open, so that loading the library for each extraction is cheap.
    const QString lib = QStringLiteral(ENGINE_LIB_DIR "/") + enginelib::fileName(enginelib::Kind::Unzip);
    handles[lib] = dlopen(QFile::encodeName(lib).constData(), RTLD_NOW | RTLD_LOCAL);
  }

  struct Seen {
    Sizes listed;   // what the reader lists: file members and their sizes
    Sizes written;  // what Extract wrote: files and links, with their sizes
    QStringList messages;
  };

  Seen listAndExtract(const QByteArray& bytes) {
    const QString archive = fx::writeFile(tmp, QStringLiteral("a.zip"), bytes);
    const QString out = tmp.filePath(QStringLiteral("out%1").arg(++runs_));
    QDir().mkpath(out);
    messages.clear();
    Seen seen;
    engine.setZipFileName(archive);
    if (!engine.ZipFileName().isEmpty())
      for (const ZipDirEntry& e : engine.DirEntries())
        if (const QString p = asPath(e.Name); !p.isEmpty()) seen.listed[p].insert(e.UnpackedSize);
    engine.ExtrBaseDir = out;
    engine.ExtrOptions = {ExtrDirNames, ExtrOverWrite};
    engine.FSpecArgs.clear();
    engine.Extract();
    QDir::setCurrent(tmp.path());
    QDirIterator it(out, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo f(it.next());
      seen.written[QDir(out).relativeFilePath(f.filePath())].insert(f.isSymLink() ? readLinkSize(f) : f.size());
    }
    QDir(out).removeRecursively();
    seen.messages = messages;
    return seen;
  }

  static int64_t readLinkSize(const QFileInfo& f) {
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(f.filePath()).constData(), buf, sizeof buf);
    return n < 0 ? -1 : n;
  }

  // Every file written is a member listed with that size; when fewer were
  // written than listed, a message said why.
  static void expectAgreement(const Seen& s) {
    for (const auto& [name, sizes] : s.written) {
      const auto it = s.listed.find(name);
      ASSERT_TRUE(it != s.listed.end()) << "written but not listed: " << name.toStdString();
      for (int64_t size : sizes)
        EXPECT_TRUE(it->second.count(size)) << name.toStdString() << " written with " << size << " bytes";
    }
    if (s.written.size() != s.listed.size()) EXPECT_FALSE(s.messages.isEmpty()) << "members left out without a message";
  }

  int runs_ = 0;
};

const QString kCountLie = QStringLiteral(
    "Warning - The entry count of the End Of Central Directory does not match the central directory!");
const QString kSeveralEnds = QStringLiteral(
    "Warning - More than one End Of Central Directory found; the first one that ends the file is used!");

TEST_F(Agreement, ArchivesMadeToTellTheReadersApart) {
  struct Case {
    const char* title;
    QByteArray bytes;
    QStringList files;     // listed and written
    QString message;       // among the messages
    bool refused = false;  // listed, but nothing written
  };
  std::vector<Case> cases;
  {
    fx::Archive a = fx::build({fx::member("a.txt", "alpha"), fx::member("dir/b.txt", "bravo!")});
    fx::put16(a.bytes, a.endPos + 8, 1);
    fx::put16(a.bytes, a.endPos + 10, 1);
    cases.push_back({"an end record that counts one entry of two", a.bytes, {"a.txt", "dir/b.txt"}, kCountLie});
  }
  {
    // The comment holds a directory and end record of its own, zero-padded.
    fx::Archive fake = fx::build({fx::member("fake.txt", "fake")});
    const QByteArray comment = fake.bytes.mid(fake.directoryPos) + QByteArray(16, '\0');
    fx::Archive a = fx::build({fx::member("real.txt", "real")}, comment);
    cases.push_back({"a second end record in the comment", a.bytes, {"real.txt"}, kSeveralEnds});
  }
  {
    fx::Member m = fx::member("evil.sh", "#!/bin/sh\n");
    m.extra = fx::unicodeExtra(zipformat::ExtraUnicodePath, "evil.sh", "readme.txt");
    cases.push_back({"a Unicode path field naming another file", fx::build({m}).bytes, {"readme.txt"}, {}});
  }
  {
    fx::Archive a = fx::build(
        {fx::member("one.bin", QByteArray(4000, 'x')), fx::member("two.bin", QByteArray(4000, 'x'))});
    fx::put32(a.bytes, a.centralPos[1] + 42, 0);  // the second entry reads the first one's data
    cases.push_back(
        {"two entries over one member's data", a.bytes, {"one.bin", "two.bin"}, QStringLiteral("overlap"), true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Seen s = listAndExtract(c.bytes);
    QStringList listed;
    for (const auto& [name, sizes] : s.listed) listed << name;
    EXPECT_EQ(listed, c.files);
    QStringList written;
    for (const auto& [name, sizes] : s.written) written << name;
    EXPECT_EQ(written, c.refused ? QStringList() : c.files) << s.messages.join(u'\n').toStdString();
    if (!c.message.isEmpty())
      EXPECT_TRUE(s.messages.join(u'\n').contains(c.message)) << s.messages.join(u'\n').toStdString();
    expectAgreement(s);
  }
}

// Damaged copies of a small archive: bytes flipped, fields set to edge
// values, the file cut or grown. Whatever the reader makes of each, the
// extraction writes the same members or says why not.
TEST_F(Agreement, HoldsForTwoThousandDamagedArchives) {
  fx::Member link = fx::member("d/link", "e.txt");
  std::vector<fx::Member> members = {fx::member("a.txt", "alpha"), fx::member("d/", ""),
                                     fx::member("d/e.txt", QByteArray(300, 'e')), link,
                                     fx::member("f.bin", QByteArray(1000, '\x01'))};
  members[2].comment = "a comment";
  members[4].extra = fx::unicodeExtra(zipformat::ExtraUnicodePath, "f.bin", "f\xC3\xA9.bin");
  const fx::Archive base = fx::build(members, "archive comment");
  std::mt19937 rng(20);
  auto pick = [&](int64_t n) { return int64_t(rng() % uint32_t(std::max<int64_t>(n, 1))); };
  const uint32_t edges[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
  for (int round = 0; round < 2000; ++round) {
    QByteArray b = base.bytes;
    const int kind = int(rng() % 5);
    const int64_t directoryPart = base.directoryPos + pick(b.size() - base.directoryPos - 2);
    switch (kind) {
      case 0:  // a few bytes anywhere
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) b[qsizetype(pick(b.size()))] = char(rng());
        break;
      case 1:  // a 16-bit field of the directory or end record
        fx::put16(b, directoryPart, uint16_t(rng() % 2 ? edges[rng() % 7] : rng()));
        break;
      case 2:  // a 32-bit field there
        fx::put32(b, std::min<int64_t>(directoryPart, b.size() - 4), rng() % 2 ? edges[rng() % 7] : uint32_t(rng()));
        break;
      case 3:  // cut
        b.truncate(qsizetype(pick(b.size())));
        break;
      default:  // bytes inserted
        b.insert(qsizetype(pick(b.size())), QByteArray(1 + int(rng() % 40), char(rng())));
        break;
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ", kind " << kind);
    expectAgreement(listAndExtract(b));
    if (HasFatalFailure() || HasNonfatalFailure()) {
      QFile keep(QDir::temp().filePath(QStringLiteral("tovrik-agreement-failing.zip")));
      if (keep.open(QIODevice::WriteOnly)) keep.write(b);
      FAIL() << "kept as " << keep.fileName().toStdString();
    }
  }
}

}  // namespace
