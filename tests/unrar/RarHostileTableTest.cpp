// The shared table of hostile names and links (support/HostileNames.h)
// against libunrar in both formats; then the RAR 5 hard-link and file-copy
// entries, which may only name a file this run extracted, and a
// destination name chosen by the caller, where a link still may not lead
// out of the folder it lands in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "Helpers.h"
#include "HostileNames.h"
#include "RarWriter.h"

using namespace unrartest;
using rarwriter::Format;

namespace {

struct Sandbox {
  TempDir dir;
  Sandbox() {
    fs::create_directories(dir / "target");
    fs::create_directories(dir / "outside");
  }
  std::string target(const std::string& rel = "") const {
    return rel.empty() ? dir / "target" : dir / ("target/" + rel);
  }
  // Anything in the sandbox but the archive and target/ escaped.
  std::vector<std::string> escaped() const {
    std::vector<std::string> out;
    for (const auto& p : tree(dir.path.string()))
      if (p != "target" && p.rfind("target/", 0) != 0 && p != "a.rar" && p != "outside") out.push_back(p);
    return out;
  }
};

Session extract(const std::string& archive, const std::string& dest) {
  Options o;
  o.op = RAR_EXTRACT;
  o.dest = dest;
  return run(archive, o);
}

rarwriter::Options format(Format f) {
  rarwriter::Options o;
  o.format = f;
  return o;
}

ino_t inodeOf(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RarHostileTable : public ::testing::TestWithParam<std::tuple<hostile::Case, Format>> {};

TEST_P(RarHostileTable, RefusesTheSameMembersAndWritesNothingOutside) {
  const hostile::Case& c = std::get<0>(GetParam());
  Sandbox sb;
  const std::string outside = sb.dir / "outside";
  std::vector<rarwriter::Entry> entries;
  for (const auto& m : c.members) {
    std::string name = hostile::expand(m.name, outside), data = hostile::expand(m.data, outside);
    entries.push_back(m.link ? rarwriter::symlink(name, data) : rarwriter::file(name, data));
  }
  ASSERT_TRUE(rarwriter::writeFile(sb.dir / "a.rar", entries, format(std::get<1>(GetParam()))));
  Session s = extract(sb.dir / "a.rar", sb.target());
  ASSERT_EQ(s.openResult, 0);
  EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
  EXPECT_EQ(sb.escaped(), std::vector<std::string>{});
  ASSERT_EQ(s.members.size(), c.members.size());
  for (size_t i = 0; i < c.members.size(); ++i) {
    const hostile::Member& m = c.members[i];
    const size_t zero = m.name.find('\0');
    if (std::get<1>(GetParam()) == Format::Rar4 && zero != std::string::npos) {
      // A zero byte ends a RAR 4 name (what follows is its Unicode form):
      // the member is the name before it, inside the folder.
      EXPECT_EQ(s.members[i].result, 0);
      EXPECT_EQ(readFile(sb.target(m.name.substr(0, zero))), m.data);
      continue;
    }
    EXPECT_EQ(s.members[i].result, m.refused ? ERAR_ECREATE : 0) << i << ": " << s.members[i].name;
    if (m.link) EXPECT_EQ(fs::is_symlink(fs::symlink_status(sb.target(m.name))), !m.refused) << m.name;
    else if (!m.refused) EXPECT_EQ(readFile(sb.target(m.name)), m.data) << m.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RarHostileTable,
                         ::testing::Combine(::testing::ValuesIn(hostile::cases()),
                                            ::testing::Values(Format::Rar4, Format::Rar5)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) +
                                  (std::get<1>(info.param) == Format::Rar4 ? "_RAR4" : "_RAR5");
                         });

// A folder that holds a key before extraction: a hard link or a copy
// naming it is refused, so the archive gets no second name for the key and
// no copy of it where it can read it.
TEST(RarHardLinks, NeverNameAFileThatWasThereBefore) {
  Sandbox sb;
  fs::create_directories(sb.target(".ssh"));
  writeFile(sb.target(".ssh/id_rsa"), "secret key");
  ASSERT_TRUE(
      rarwriter::writeFile(sb.dir / "a.rar",
                           {rarwriter::hardlink("key", ".ssh/id_rsa"), rarwriter::filecopy("copy", ".ssh/id_rsa"),
                            rarwriter::hardlink("sub/key", "./.ssh//id_rsa"), rarwriter::hardlink("up", "../outside/x"),
                            rarwriter::file("ok.txt", "fine")},
                           format(Format::Rar5)));
  Session s = extract(sb.dir / "a.rar", sb.target());
  ASSERT_EQ(s.members.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s.members[i].result, ERAR_ECREATE) << s.members[i].name;
  EXPECT_EQ(s.members[4].result, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(sb.target("key"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(sb.target("copy"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(sb.target("sub/key"))));
  EXPECT_EQ(fs::hard_link_count(sb.target(".ssh/id_rsa")), 1u);
  EXPECT_EQ(sb.escaped(), std::vector<std::string>{});
}

// The target of a hard link is the file its member became in this run:
// one replaced since (here before the second extraction, which starts a new
// run) is not linked.
TEST(RarHardLinks, LinkTheFileThisRunExtracted) {
  Sandbox sb;
  ASSERT_TRUE(rarwriter::writeFile(sb.dir / "a.rar",
                                   {rarwriter::file("d/a.txt", "data"), rarwriter::hardlink("b.txt", "d/a.txt"),
                                    rarwriter::hardlink("e/c.txt", "b.txt")},
                                   format(Format::Rar5)));
  Session s = extract(sb.dir / "a.rar", sb.target());
  ASSERT_EQ(s.members.size(), 3u);
  for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
  EXPECT_EQ(inodeOf(sb.target("b.txt")), inodeOf(sb.target("d/a.txt")));
  EXPECT_EQ(inodeOf(sb.target("e/c.txt")), inodeOf(sb.target("d/a.txt")));
  EXPECT_EQ(readFile(sb.target("e/c.txt")), "data");

  // Only the link entries this time: d/a.txt is from the earlier run.
  ASSERT_TRUE(
      rarwriter::writeFile(sb.dir / "a.rar", {rarwriter::hardlink("again.txt", "d/a.txt")}, format(Format::Rar5)));
  s = extract(sb.dir / "a.rar", sb.target());
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].result, ERAR_ECREATE);
  EXPECT_FALSE(fs::exists(fs::symlink_status(sb.target("again.txt"))));
}

// A file copy is a file of its own: writing to it leaves the original alone.
TEST(RarHardLinks, FileCopyIsACopy) {
  Sandbox sb;
  ASSERT_TRUE(rarwriter::writeFile(
      sb.dir / "a.rar", {rarwriter::file("a.txt", "original", 0640), rarwriter::filecopy("sub/c.txt", "a.txt")},
      format(Format::Rar5)));
  Session s = extract(sb.dir / "a.rar", sb.target());
  ASSERT_EQ(s.members.size(), 2u);
  EXPECT_EQ(s.members[1].redirType, unsigned(FSREDIR_FILECOPY));
  for (const auto& m : s.members) EXPECT_EQ(m.result, 0) << m.name;
  EXPECT_EQ(readFile(sb.target("sub/c.txt")), "original");
  EXPECT_NE(inodeOf(sb.target("sub/c.txt")), inodeOf(sb.target("a.txt")));
  EXPECT_EQ(fs::hard_link_count(sb.target("a.txt")), 1u);
  writeFile(sb.target("sub/c.txt"), "changed");
  EXPECT_EQ(readFile(sb.target("a.txt")), "original");
}

// RARProcessFile with a destination name for every entry.
std::vector<int> extractTo(const std::string& archive, const std::vector<std::string>& destNames) {
  std::vector<int> out;
  RAROpenArchiveDataEx od;
  std::memset(&od, 0, sizeof od);
  std::string name = archive;
  od.ArcName = name.data();
  od.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchiveEx(&od);
  if (!h) return out;
  RARHeaderDataEx hd;
  for (size_t i = 0; i < destNames.size(); ++i) {
    std::memset(&hd, 0, sizeof hd);
    if (RARReadHeaderEx(h, &hd) != 0) break;
    std::string dest = destNames[i];
    out.push_back(RARProcessFile(h, RAR_EXTRACT, nullptr, dest.data()));
  }
  RARCloseArchive(h);
  return out;
}

// The caller chose the path and its folders; a link placed there is still
// checked from the folder it lands in, and hard links and copies still name
// only files this run wrote, wherever the caller put them.
TEST(RarDestName, LinksAreCheckedWhereTheyLand) {
  Sandbox sb;
  writeFile(sb.dir / "outside/secret", "secret");
  ASSERT_TRUE(rarwriter::writeFile(sb.dir / "a.rar",
                                   {rarwriter::file("a.txt", "data"), rarwriter::symlink("up", "../outside/secret"),
                                    rarwriter::symlink("abs", sb.dir / "outside/secret"),
                                    rarwriter::symlink("ok", "x.bin"), rarwriter::hardlink("h", "a.txt"),
                                    rarwriter::filecopy("c", "a.txt"), rarwriter::hardlink("pre", "outside/secret")},
                                   format(Format::Rar5)));
  std::vector<std::string> dests = {sb.target("x.bin"), sb.target("up.lnk"), sb.target("abs.lnk"), sb.target("ok.lnk"),
                                    sb.target("h.bin"), sb.target("c.bin"),  sb.target("pre.bin")};
  std::vector<int> rc = extractTo(sb.dir / "a.rar", dests);
  EXPECT_EQ(rc, (std::vector<int>{0, ERAR_ECREATE, ERAR_ECREATE, 0, 0, 0, ERAR_ECREATE}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(sb.target("up.lnk"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(sb.target("abs.lnk"))));
  EXPECT_EQ(fs::read_symlink(sb.target("ok.lnk")), "x.bin");
  EXPECT_EQ(inodeOf(sb.target("h.bin")), inodeOf(sb.target("x.bin")));
  EXPECT_NE(inodeOf(sb.target("c.bin")), inodeOf(sb.target("x.bin")));
  EXPECT_EQ(readFile(sb.target("c.bin")), "data");
  EXPECT_FALSE(fs::exists(fs::symlink_status(sb.target("pre.bin"))));
  EXPECT_EQ(fs::hard_link_count(sb.dir / "outside/secret"), 1u);
}

}  // namespace
