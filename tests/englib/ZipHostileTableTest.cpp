// The shared table of hostile names and links (support/HostileNames.h)
// against the ZIP extraction library: the refused members are skipped as
// unsafe, the others extracted, and nothing lands outside the folder.
#include "EngineHarness.h"
#include "HostileNames.h"
#include "ZipCraft.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Everything below root, folders with a trailing "/", links not followed.
std::vector<std::string> entriesBelow(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Paths are recorded relative to root.
    std::string rel = fs::relative(it->path(), root).string();
    // is_directory follows links, so a link to a folder is caught by is_symlink and listed without
    // the slash; the iterator does not descend into linked folders by default.
    out.push_back(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ZipHostileTable : public ::testing::TestWithParam<hostile::Case> {};

TEST_P(ZipHostileTable, RefusesTheSameMembersAndWritesNothingOutside) {
  const hostile::Case& c = GetParam();
  WorkDir wd;
  fs::create_directories("target");
  fs::create_directories("outside");
  const std::string outside = (wd.path() / "outside").string();
  std::vector<CraftMember> members;
  size_t refused = 0;
  for (const auto& m : c.members) {
    members.push_back(
        {hostile::expand(m.name, outside), hostile::expand(m.data, outside), false, m.link ? 0120777u : 0100644u});
    // refused is a bool, so the sum is the number of members the table expects to be skipped.
    refused += m.refused;
  }
  writeFile("hostile.zip", craftZip(members).bytes);
  fs::current_path("target");
  ExtractRequest x;
  x.archive = "../hostile.zip";
  x.overwrite = true;
  Recorder rec;
  // The returned count is not checked; the checks below go by what is on disk and what was
  // reported.
  runUnzip(x, rec);
  fs::current_path(wd.path());

  EXPECT_TRUE(fs::is_empty("outside")) << rec.messages();
  // Everything in the work folder must be target or below it, outside, or the archive, so nothing
  // was written beside them.
  EXPECT_EQ(entriesBelow(wd.path()).size(), entriesBelow("target").size() + 3)
      << rec.messages();  // target/, outside/, the archive
  auto skips = rec.of(ENGINE_ACT_SKIPPED);
  ASSERT_EQ(skips.size(), refused) << rec.messages();
  for (const auto& s : skips) {
    EXPECT_EQ(s.error, ENGINE_ERR_UNSAFE);
    // All refused members of one case share the case's rule, and so share one skip kind.
    EXPECT_EQ(s.size, uint32_t(c.rule == hostile::Rule::Name ? ENGINE_SKIP_UNSAFE_NAME : ENGINE_SKIP_UNSAFE_LINK));
  }
  const std::string text = c.rule == hostile::Rule::Name ? "unsafe name refused: "
                                                         : "points outside the folder; skipped";
  EXPECT_NE(rec.messages().find(text), std::string::npos) << rec.messages();
  for (const auto& m : c.members) {
    const fs::path p = fs::path("target") / m.name;
    // symlink_status does not follow the link, so this asks whether the link itself exists; a
    // refused link must be absent.
    if (m.link) EXPECT_EQ(fs::is_symlink(fs::symlink_status(p)), !m.refused) << m.name;
    else if (!m.refused) EXPECT_EQ(readFile(p), m.data) << m.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ZipHostileTable, ::testing::ValuesIn(hostile::cases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
