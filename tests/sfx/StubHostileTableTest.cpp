// The shared table of hostile names and links (support/HostileNames.h)
// against the self-extractor stub, run as a program on a real ".exe": the
// refused members are named as refused, the others extracted, and nothing
// lands outside the folder.
#include <QDirIterator>

#include "HostileNames.h"
#include "SfxFixture.h"

namespace {

class SfxHostileTable : public SfxTest, public ::testing::WithParamInterface<hostile::Case> {
 protected:
  // The archive made a self-extractor with the real stub; returns the ".exe".
  QString convert(const QString& zip) {
    engine.setZipFileName(zip);
    engine.SFXPath = realStub();
    EXPECT_EQ(engine.ZipToSFX(), 0) << messages.join('\n').toStdString();
    return engine.ZipFileName();
  }
};

// Everything below root, links not followed.
QStringList entriesBelow(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

TEST_P(SfxHostileTable, RefusesTheSameMembersAndWritesNothingOutside) {
  const hostile::Case& c = GetParam();
  QDir().mkpath(path("box/target"));
  QDir().mkpath(path("box/outside"));
  const std::string outside = path("box/outside").toStdString();
  std::vector<fx::Member> members;
  for (const auto& m : c.members) {
    std::string name = hostile::expand(m.name, outside), data = hostile::expand(m.data, outside);
    members.push_back(
        fx::member(QByteArray(name.data(), qsizetype(name.size())), QByteArray(data.data(), qsizetype(data.size()))));
  }
  fx::Archive a = fx::build(members);
  for (size_t i = 0; i < c.members.size(); ++i)
    if (c.members[i].link) fx::put32(a.bytes, a.centralPos[i] + 38, 0120777u << 16);
  const QString exe = convert(fx::writeFile(dir, "hostile.zip", a.bytes));
  QString out;
  run(exe, {"-d", path("box/target"), "-y"}, &out);
  const std::string shown = out.toStdString();

  EXPECT_TRUE(entriesBelow(path("box/outside")).isEmpty()) << shown;
  for (const QString& e : entriesBelow(path("box")))
    EXPECT_TRUE(e == "target" || e == "outside" || e.startsWith("target/")) << e.toStdString() << "\n" << shown;
  const char* why = c.rule == hostile::Rule::Name ? " (name leads outside the folder)"
                                                  : " (link leads outside the folder)";
  for (const auto& m : c.members) {
    const size_t zero = m.name.find('\0');
    if (zero != std::string::npos) {
      // The stub keeps names as C strings: the name ends at the zero byte,
      // and what comes after it never reaches a path.
      EXPECT_EQ(readFile(path("box/target/" + QString::fromStdString(m.name.substr(0, zero)))), "pwned") << shown;
      continue;
    }
    const QString at = path("box/target/" + QString::fromStdString(m.name));
    const std::string line = "refused: " + hostile::expand(m.name, outside) + why;
    EXPECT_EQ(shown.find(line) != std::string::npos, m.refused) << line << "\n" << shown;
    if (m.link) {
      EXPECT_EQ(QFileInfo(at).isSymLink(), !m.refused) << m.name << "\n" << shown;
    } else if (!m.refused) {
      EXPECT_EQ(readFile(at).toStdString(), m.data) << m.name << "\n" << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SfxHostileTable, ::testing::ValuesIn(hostile::cases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
