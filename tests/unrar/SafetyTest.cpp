// Extraction stays inside the target folder; damaged archives end; the data
// callback and name fields behave as the interface says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "Helpers.h"
#include "RarWriter.h"

using namespace unrartest;
using rarwriter::Format;

namespace {

const Format kFormats[] = {Format::Rar4, Format::Rar5};
rarwriter::Options opts(Format f) {
  rarwriter::Options o;
  o.format = f;
  return o;
}
const char* fmtName(Format f) { return f == Format::Rar4 ? "RAR4" : "RAR5"; }

// target/ inside a sandbox; anything that appears in the sandbox outside
// target/ escaped.
struct Sandbox {
  TempDir dir;
  std::string target() const { return dir / "target"; }
  // Lists every sandbox path outside target/, except the archive and the outside folder, and then
  // adds everything found inside outside/.
  std::vector<std::string> outside() const {
    std::vector<std::string> out;
    for (const auto& p : tree(dir.path.string()))
      if (p != "target" && p.rfind("target/", 0) != 0 && p != "a.rar" && p != "outside" && p.rfind("outside/", 0) != 0)
        out.push_back(p);
    for (const auto& p : tree(dir / "outside")) out.push_back("outside/" + p);
    return out;
  }
  // Only outside/ is created here; target/ appears when extraction or a test makes it.
  Sandbox() { fs::create_directories(dir / "outside"); }
};

Session extract(const std::string& archive, const std::string& dest) {
  Options o;
  o.op = RAR_EXTRACT;
  o.dest = dest;
  return run(archive, o);
}

TEST(UnrarSafety, HostileNamesAreRefusedAndNothingLandsOutside) {
  for (Format f : kFormats) {
    SCOPED_TRACE(fmtName(f));
    Sandbox sb;
    std::string abs = sb.dir / "outside/abs.txt";
    std::vector<rarwriter::Entry> entries = {
        rarwriter::file("../evil.txt", "x"),       rarwriter::file(abs, "x"),
        rarwriter::file("a/../../evil2.txt", "x"), rarwriter::file("..\\evil3.txt", "x"),
        rarwriter::file("C:\\evil4.txt", "x"),     rarwriter::file("good.txt", "fine"),
    };
    ASSERT_TRUE(rarwriter::writeFile(sb.dir / "a.rar", entries, opts(f)));
    Session s = extract(sb.dir / "a.rar", sb.target());
    ASSERT_EQ(s.members.size(), entries.size());
    // Every entry but the last is hostile: a parent climb, an absolute path, a climb after a
    // folder, a backslash climb and a drive letter.
    for (size_t i = 0; i + 1 < entries.size(); ++i) EXPECT_EQ(s.members[i].result, ERAR_ECREATE) << s.members[i].name;
    EXPECT_EQ(s.members.back().result, 0);
    EXPECT_EQ(s.end, ERAR_END_ARCHIVE);
    EXPECT_EQ(readFile(sb.target() + "/good.txt"), "fine");
    EXPECT_EQ(sb.outside(), std::vector<std::string>{});
  }
}

TEST(UnrarSafety, LinksLeavingTheTargetAreRefusedAndNeverFollowed) {
  for (Format f : kFormats) {
    SCOPED_TRACE(fmtName(f));
    Sandbox sb;
    std::string outsideDir = sb.dir / "outside";
    std::vector<rarwriter::Entry> entries = {
        rarwriter::symlink("abs", outsideDir),    // absolute: refused
        rarwriter::symlink("up", "../outside"),   // climbs out: refused
        rarwriter::file("abs/through.txt", "x"),  // abs is no link: a real folder
        rarwriter::folder("d"),
        rarwriter::symlink("d/ok", "../good.txt"),  // stays inside: made
        rarwriter::symlink("here", "d"),            // stays inside: made
        rarwriter::file("here/through.txt", "x"),   // would go through a link: refused
        rarwriter::file("good.txt", "fine"),
    };
    ASSERT_TRUE(rarwriter::writeFile(sb.dir / "a.rar", entries, opts(f)));
    Session s = extract(sb.dir / "a.rar", sb.target());
    ASSERT_EQ(s.members.size(), entries.size());
    // "abs" was refused as a link, so abs/through.txt makes a real folder; "here" is a link to d,
    // so a file under it is refused.
    std::vector<int> want = {ERAR_ECREATE, ERAR_ECREATE, 0, 0, 0, 0, ERAR_ECREATE, 0};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s.members[i].result, want[i]) << s.members[i].name;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(sb.target() + "/abs")));
    EXPECT_EQ(fs::read_symlink(sb.target() + "/d/ok"), "../good.txt");
    // Confirms nothing reached d through the link "here".
    EXPECT_FALSE(fs::exists(sb.target() + "/d/through.txt"));
    EXPECT_EQ(sb.outside(), std::vector<std::string>{});
  }
}

TEST(UnrarSafety, LinkAlreadyInTheTargetIsNotWrittenThrough) {
  Sandbox sb;
  fs::create_directories(sb.target());
  // Links placed before extraction, both pointing out of target/.
  fs::create_symlink(sb.dir / "outside", sb.target() + "/pre");
  fs::create_symlink(sb.dir / "outside/victim.txt", sb.target() + "/victim.txt");
  ASSERT_TRUE(rarwriter::writeFile(sb.dir / "a.rar",
                                   {rarwriter::file("pre/x.txt", "x"), rarwriter::file("victim.txt", "new")}, {}));
  Session s = extract(sb.dir / "a.rar", sb.target());
  ASSERT_EQ(s.members.size(), 2u);
  // pre is a link leading out of target/, so a path through it is refused.
  EXPECT_EQ(s.members[0].result, ERAR_ECREATE);
  // The link itself is replaced by the file; its target is not touched.
  EXPECT_EQ(s.members[1].result, 0);
  // symlink_status reports the entry itself: a regular file means the link was replaced, not
  // written through.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sb.target() + "/victim.txt")));
  EXPECT_EQ(sb.outside(), std::vector<std::string>{});
}

TEST(UnrarSafety, ExistingFileReplacedOnlyByACompleteOne) {
  TempDir t;
  ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", {rarwriter::file("keep.txt", std::string(5000, 'n'))}, {}));
  std::string data = readFile(t / "a.rar");
  // Finds the member's bytes in the archive so one of them can be changed.
  size_t at = data.find(std::string(100, 'n'));
  ASSERT_NE(at, std::string::npos);
  data[at + 50] = 'X';  // CRC no longer matches
  writeFile(t / "bad.rar", data);
  fs::create_directories(t / "out");
  writeFile(t / "out/keep.txt", "old");
  Session bad = extract(t / "bad.rar", t / "out");
  ASSERT_EQ(bad.members.size(), 1u);
  EXPECT_EQ(bad.members[0].result, ERAR_BAD_DATA);
  EXPECT_EQ(readFile(t / "out/keep.txt"), "old");
  // A failed member leaves no partial or temporary file beside the old one.
  EXPECT_EQ(tree(t / "out"), std::vector<std::string>{"keep.txt"});
  Session good = extract(t / "a.rar", t / "out");
  EXPECT_EQ(good.members[0].result, 0);
  EXPECT_EQ(readFile(t / "out/keep.txt"), std::string(5000, 'n'));
}

// The umask is read once per process, so a fresh process (the driver) runs
// the extraction under a umask of its own.
TEST(UnrarSafety, ModesThroughUmaskWithoutSetIdBitsAndTimes) {
  TempDir t;
  ASSERT_TRUE(rarwriter::writeFile(
      t / "a.rar", {rarwriter::file("suid", "x", 06777, 1500000000), rarwriter::file("ro", "x", 0444, 1500000002)},
      opts(Format::Rar5)));
  // The shell sets umask 027 and then runs the driver with x to extract into out.
  std::string cmd = "umask 027 && '" + std::string(TOVRIK_RAR_DRIVER) + "' x '" + (t / "a.rar") + "' '" + (t / "out") +
                    "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat((t / "out/suid").c_str(), &st), 0);
  // 06777 loses its set-id bits, leaving 0777, and 0777 & ~027 gives 0750.
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // no set-id bits, umask applied
  // The entry's modification time is restored.
  EXPECT_EQ(st.st_mtime, 1500000000);
  ASSERT_EQ(stat((t / "out/ro").c_str(), &st), 0);
  // 0444 & ~027 gives 0440.
  EXPECT_EQ(st.st_mode & 07777, 0440u);
}

// libarchive 3.6 repeats a failing read for ever on a solid RAR 5 archive
// whose folder entry carries data; the layer ends with a code instead.
TEST(UnrarSafety, FolderWithDataEndsInsteadOfLooping) {
  TempDir t;
  rarwriter::Entry bad = rarwriter::folder("dir");
  bad.folderWithData = true;
  bad.data = std::string(300, 'd');
  ASSERT_TRUE(rarwriter::writeFile(
      t / "loop.rar", {rarwriter::file("a.txt", "hello\n"), bad, rarwriter::file("b.txt", "world\n")}, {}));
  // The check is repeated for skip, test and extract.
  for (int op : {RAR_SKIP, RAR_TEST, RAR_EXTRACT}) {
    SCOPED_TRACE(op);
    Options o;
    o.op = op;
    o.dest = t / "out";
    // One guard per run: its destructor cancels the alarm at the end of each pass.
    HangGuard guard(120);
    Session s = run(t / "loop.rar", o);
    // At least two members, so the walk reached the folder entry before ending.
    ASSERT_GE(s.members.size(), 2u);
    EXPECT_EQ(s.members[0].result, 0);
    EXPECT_EQ(s.end, ERAR_BAD_DATA);
  }
}

TEST(UnrarCallbacks, DataCallbackSeesEveryByteAndCanStop) {
  TempDir t;
  std::string big(300000, 'z');
  ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", {rarwriter::file("big.bin", big), rarwriter::file("b.txt", "b")}, {}));
  Options o;
  Session s = run(t / "a.rar", o);
  // With the default RAR_TEST, every unpacked byte passes the callback: 300000 plus 1.
  EXPECT_EQ(s.dataBytes, big.size() + 1);

  Options stop;
  stop.op = RAR_EXTRACT;
  stop.dest = t / "out";
  // -1 from UCM_PROCESSDATA asks the library to stop.
  stop.dataAnswer = -1;
  Session st = run(t / "a.rar", stop);
  ASSERT_EQ(st.members.size(), 2u);
  EXPECT_NE(st.members[0].result, 0);
  // No file, whole or partial, is left in out.
  EXPECT_EQ(tree(t / "out"), std::vector<std::string>{});
}

int legacyCalls = 0;
// Counts each call; returning 0 asks the library to stop.
int PASCAL legacyStop(unsigned char*, int) { return ++legacyCalls, 0; }

TEST(UnrarCallbacks, LegacyDataProcReturningZeroStops) {
  TempDir t;
  ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", {rarwriter::file("f.txt", "some data")}, {}));
  std::string name = t / "a.rar";
  RAROpenArchiveData od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  od.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&od);
  ASSERT_NE(h, nullptr);
  RARSetProcessDataProc(h, legacyStop);
  RARHeaderData hd;
  std::memset(&hd, 0, sizeof hd);
  ASSERT_EQ(RARReadHeader(h, &hd), 0);
  std::string dest = t / "out";
  EXPECT_NE(RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr), 0);
  // One call only, so the stop took effect on the first block.
  EXPECT_EQ(legacyCalls, 1);
  EXPECT_FALSE(fs::exists(t / "out/f.txt"));
  RARCloseArchive(h);
}

TEST(UnrarNames, LongNamesKeptInExAndCutAtACharacterInTheClassicRecord) {
  TempDir t;
  std::string longName;
  while (longName.size() < 600) longName += "\u00e9";  // two bytes each
  longName += ".txt";
  ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", {rarwriter::file(longName, "x")}, {}));
  std::string name = t / "a.rar";

  // OpenMode stays 0 from the memset, which is RAR_OM_LIST.
  RAROpenArchiveData od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  HANDLE h = RAROpenArchive(&od);
  ASSERT_NE(h, nullptr);
  RARHeaderData hd;
  std::memset(&hd, 0, sizeof hd);
  ASSERT_EQ(RARReadHeader(h, &hd), 0);
  std::string cut = hd.FileName;
  // The cut falls on a character boundary: 129 two-byte characters use 258 bytes, and half of the
  // 130th is dropped.
  EXPECT_EQ(cut.size(), 258u);  // 129 whole characters in 259 bytes
  EXPECT_EQ(longName.compare(0, cut.size(), cut), 0);
  RARCloseArchive(h);

  Options o;
  o.op = RAR_EXTRACT;
  o.dest = t / "out";
  Session s = run(name, o);
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].name, longName);
  // The Ex header keeps the whole name, which is too long for a single path component.
  EXPECT_EQ(s.members[0].result, ERAR_ECREATE);  // over the file system's 255-byte limit
}

TEST(UnrarNames, DestNameGivesTheFullOutputPath) {
  TempDir t;
  ASSERT_TRUE(rarwriter::writeFile(t / "a.rar", {rarwriter::file("dir/f.txt", "payload")}, {}));
  std::string name = t / "a.rar";
  RAROpenArchiveData od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  od.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&od);
  ASSERT_NE(h, nullptr);
  RARHeaderData hd;
  ASSERT_EQ(RARReadHeader(h, &hd), 0);
  std::string out = t / "renamed.txt";
  // DestName is the full output path: the member's dir/ part is not used.
  EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, nullptr, out.data()), 0);
  // After the only member, the next read reports the end.
  EXPECT_EQ(RARReadHeader(h, &hd), ERAR_END_ARCHIVE);
  RARCloseArchive(h);
  EXPECT_EQ(readFile(out), "payload");
}

}  // namespace

namespace {

// Runs of zeros are written as holes; the file reads back the same,
// trailing zeros included.
TEST(UnrarOutput, ZeroRunsReadBackExactly) {
  TempDir t;
  // The trailing run of 200000 zeros checks that the file keeps its full length when it ends in a
  // hole.
  std::string data = "head" + std::string(300000, '\0') + "middle" + std::string(200000, '\0');
  ASSERT_TRUE(rarwriter::writeFile(t / "z.rar", {rarwriter::file("z.bin", data)}, opts(Format::Rar4)));
  Session s = extract(t / "z.rar", t / "out");
  ASSERT_EQ(s.members.size(), 1u);
  EXPECT_EQ(s.members[0].result, 0);
  EXPECT_EQ(readFile(t / "out/z.bin"), data);
}

}  // namespace

namespace {

int CALLBACK narrowOnly(UINT msg, LPARAM, LPARAM p1, LPARAM p2) {
  // Refusing the wide request makes the library ask again with UCM_NEEDPASSWORD.
  if (msg == UCM_NEEDPASSWORDW) return -1;
  // p2 > 9 leaves room for the eight characters and the terminator.
  if (msg == UCM_NEEDPASSWORD && p2 > 9) {
    std::strcpy(reinterpret_cast<char*>(p1), "12345678");
    return 1;
  }
  return 1;
}

TEST(UnrarCallbacks, NarrowPasswordAskedWhenTheWideOneIsRefused) {
  TempDir t;
  std::string name = fixture("rar_encryption_header.rar");
  RAROpenArchiveDataEx od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  od.OpenMode = RAR_OM_EXTRACT;
  od.Callback = narrowOnly;
  HANDLE h = RAROpenArchiveEx(&od);
  ASSERT_NE(h, nullptr);
  // The headers themselves are encrypted, so the password is needed during the open.
  EXPECT_TRUE(od.Flags & ROADF_ENCHEADERS);
  RARHeaderDataEx hd;
  std::memset(&hd, 0, sizeof hd);
  ASSERT_EQ(RARReadHeaderEx(h, &hd), 0);
  EXPECT_STREQ(hd.FileName, "foo.txt");
  // A wide destination with characters outside ASCII.
  std::wstring dest;
  // Each byte of the path is widened as it stands.
  for (char c : t.path.string()) dest += wchar_t(c);
  dest += L"/\u00fcber";
  EXPECT_EQ(RARProcessFileW(h, RAR_EXTRACT, dest.data(), nullptr), 0);
  RARCloseArchive(h);
  EXPECT_EQ(fs::file_size(t / "\u00fcber/foo.txt"), 16u);
}

std::string legacyAsked;
int PASCAL legacyVolume(char* name, int mode) {
  // Keeps the name of the part the library asks for.
  if (mode == RAR_VOL_ASK) legacyAsked = name;
  return 0;  // the legacy procedure stops with 0
}

TEST(UnrarCallbacks, LegacyVolumeProcStopsAMissingPart) {
  TempDir t;
  // Only part 1 is copied, so part 2 is missing when the member continues.
  fs::copy_file(fixture("test_rar_multivolume_single_file.part1.rar"), t / "s.part1.rar");
  std::string name = t / "s.part1.rar";
  RAROpenArchiveData od;
  std::memset(&od, 0, sizeof od);
  od.ArcName = name.data();
  od.OpenMode = RAR_OM_EXTRACT;
  HANDLE h = RAROpenArchive(&od);
  ASSERT_NE(h, nullptr);
  RARSetChangeVolProc(h, legacyVolume);
  RARHeaderData hd;
  ASSERT_EQ(RARReadHeader(h, &hd), 0);
  EXPECT_EQ(RARProcessFile(h, RAR_TEST, nullptr, nullptr), ERAR_EOPEN);
  RARCloseArchive(h);
  // The part asked for sits next to part 1, numbered one higher.
  EXPECT_EQ(legacyAsked, t / "s.part2.rar");
}

}  // namespace
