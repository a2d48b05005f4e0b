// What reaches the libraries: the parameter records for each library
// version, option by option.
#include <cstring>
#include <functional>

#include "ExecParams.h"
#include "OpsFixture.h"

namespace {

using enginelib::Kind;

// Each test reads what a library received through the fixture's zipLib or unzipLib, which hand
// back the recorder::State of the library built for the given version string.
class RecordLayoutTest : public OpsFixture {};

// Every zip record field shared by all versions, for a fixed set of options.
void expectZipCommon(const char* v, const ZipExecParams& r, const TZipEngine& e) {
  // Tags any failure with the library version, because both the legacy and the current record
  // paths come through here.
  SCOPED_TRACE(v);
  // The window handle set on the engine before Add().
  EXPECT_EQ(r.Handle, 0x1234u);
  // The record carries the address of the calling engine; the recorder copies it into every
  // scripted callback.
  EXPECT_EQ(r.Caller, &e);
  // 160 is expected for every case from 150 to 160, so this number comes from the component and
  // does not follow the library it calls.
  EXPECT_EQ(r.Version, 160);
  EXPECT_NE(r.Callback, nullptr);
  // Switches are -1 when on and 0 when off: Trace was set to true and arrives as -1.
  EXPECT_EQ(r.Trace, -1);
  EXPECT_EQ(r.Encrypt, -1);
  EXPECT_EQ(r.IncludeHidden, -1);
  // The five reserved fields are ORed together, so a single check fails if any bit in any of them
  // is set.
  EXPECT_EQ(r.Reserved36 | r.Reserved40 | r.Reserved48 | r.Reserved64 | r.Reserved68, 0);
  EXPECT_EQ(r.NoDirEntries, -1);
  EXPECT_EQ(r.Verbose, -1);  // Trace without Verbose
  EXPECT_EQ(r.Reserved56, -1);
  EXPECT_EQ(r.Level, 6);
  EXPECT_EQ(r.DropDirNames, -1);
  EXPECT_EQ(r.Recurse, -1);
  EXPECT_EQ(r.Reserved78, 0);
  EXPECT_EQ(r.AddOperation, -1);
  EXPECT_EQ(r.ForceDOS, -1);
  EXPECT_EQ(r.Move, -1);
  // 0 because this was an Add; Delete sets it to -1 and clears the add switches.
  EXPECT_EQ(r.DeleteEntries, 0);
  EXPECT_EQ(r.Update, -1);
  EXPECT_EQ(r.Freshen, 0);  // AddFreshen with AddUpdate
  EXPECT_EQ(r.Reserved104, 0);
  EXPECT_EQ(r.ArchiveTime, -1);
  EXPECT_EQ(r.Reserved112[0] | r.Reserved112[1], 0);
  // Two FSpecArgs give 2; the exclusion is counted separately in ExclCount, and only from version
  // 160.
  EXPECT_EQ(r.SpecCount, 2);
}

// The same options go to each library version, and the test checks which fields each layout
// carries.
TEST_F(RecordLayoutTest, ZipRecordForEachLibraryVersion) {
  // legacy marks the version whose record arrives as the older ZipExecParamsLegacy bytes;
  // v160Fields marks the version that also gets the comment, the archive-only and reset switches,
  // and the exclusions.
  struct Case {
    const char* version;
    bool legacy;
    bool v160Fields;
  };
  const Case cases[] = {{"150", true, false}, {"151", false, false}, {"159", false, false}, {"160", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Selects the library built for this version; the engine reused across the loop loads it on
    // the next call.
    recorder::State& lib = zipLib(QString::fromLatin1(c.version));
    // The "hello" given here comes back as the record's Comment only for version 160; versions 151
    // and 159 get none.
    engine.setZipFileName(emptyArchive(QStringLiteral("a.zip"), "hello"));
    engine.WindowHandle = 0x1234;
    engine.Trace = true;
    engine.AddCompLevel = 6;
    // Freshen and Update are given together to show that Update wins: Update is -1 and Freshen is
    // 0.
    engine.AddOptions = {AddRecurseDirs, AddMove,        AddFreshen,     AddUpdate,       AddZipTime,
                         AddForceDOS,    AddHiddenFiles, AddArchiveOnly, AddResetArchive, AddEncrypt};
    engine.setPassword(QStringLiteral("secret"));
    engine.TempDir = QStringLiteral("/var/tmp/x");
    engine.FSpecArgs = {QStringLiteral("a.txt"), QStringLiteral("dir/*.c")};
    engine.FSpecArgsExcl = {QStringLiteral("*.o")};
    engine.Add();
    // One Add() must produce exactly one exec call; indexing element 0 below depends on it.
    ASSERT_EQ(lib.zipCalls.size(), 1u);
    const recorder::ZipCall& call = lib.zipCalls[0];
    const recorder::Texts& t = call.texts;
    EXPECT_EQ(t.archive, tmp.filePath(QStringLiteral("a.zip")).toStdString());
    EXPECT_EQ(t.password, "secret");
    // The default store-suffix list joined with colons; it has no ".exe" until assEXE is added.
    EXPECT_EQ(t.suffixes, ".gif:.png:.z:.zip:.zoo:.arc:.lzh:.arj:.taz:.tgz:.lha");
    EXPECT_EQ(t.specs, (std::vector<std::string>{"a.txt", "dir/*.c"}));
    if (c.legacy) {
      // The legacy bytes must be the whole legacy struct before they are copied back into one.
      ASSERT_EQ(call.legacy.size(), sizeof(ZipExecParamsLegacy));
      ZipExecParamsLegacy l;
      std::memcpy(&l, call.legacy.data(), sizeof l);
      ZipExecParams common{};
      // Only the bytes before TempDir are copied into a zeroed ZipExecParams, so expectZipCommon
      // reads the leading fields the two layouts share and everything from TempDir on stays zero.
      std::memcpy(&common, &l, offsetof(ZipExecParams, TempDir));
      expectZipCommon(c.version, common, engine);
      // RecordEnd is 7 in both layouts.
      EXPECT_EQ(l.RecordEnd, 7);
      // The legacy Specs array holds the two spec pointers and then a null, so the list ends after
      // SpecCount entries.
      EXPECT_NE(l.Specs[1], nullptr);
      EXPECT_EQ(l.Specs[2], nullptr);
      // The checks below read fields that exist only in the current layout.
      continue;
    }
    const ZipExecParams& r = call.record;
    expectZipCommon(c.version, r, engine);
    // TempDir reaches every non-legacy version: 151, 159 and 160.
    EXPECT_EQ(t.tempDir, "/var/tmp/x");
    EXPECT_EQ(t.hasComment, c.v160Fields);
    EXPECT_EQ(t.comment, c.v160Fields ? "hello" : "");
    // These two switches are 1 when set, not -1 like the others, and they stay 0 before version
    // 160 even though the options were given.
    EXPECT_EQ(r.ArchiveOnly, c.v160Fields ? 1 : 0);
    EXPECT_EQ(r.ResetArchive, c.v160Fields ? 1 : 0);
    EXPECT_EQ(r.ExclCount, c.v160Fields ? 1 : 0);
    EXPECT_EQ(t.exclusions, c.v160Fields ? std::vector<std::string>{"*.o"} : std::vector<std::string>{});
    EXPECT_EQ(r.Reserved144, 0);
    EXPECT_EQ(r.RecordEnd, 7);
    EXPECT_EQ(r.NameCodePage, nullptr);  // the engine's default name rule
    // The zero array is sized from Reserved160 itself, so memcmp covers every reserved byte
    // whatever its length.
    const uint8_t zeros[sizeof r.Reserved160] = {};
    EXPECT_EQ(std::memcmp(r.Reserved160, zeros, sizeof zeros), 0);
  }
}

// Each case starts from a fresh engine at version 160, changes one option and checks only the
// fields that option should move.
TEST_F(RecordLayoutTest, EachOptionReachesItsField) {
  struct Case {
    const char* name;
    std::function<void(TZipEngine&)> set;
    std::function<void(const ZipExecParams&, const recorder::Texts&)> check;
  };
  const Case cases[] = {
      {"defaults", [](TZipEngine&) {},
       [](const ZipExecParams& r, const recorder::Texts& t) {
         // Defaults with no AddOptions: DropDirNames and NoDirEntries are both -1, Recurse is off,
         // Level is 9 and Verbose is off.
         EXPECT_EQ(r.DropDirNames, -1);
         EXPECT_EQ(r.NoDirEntries, -1);
         EXPECT_EQ(r.Recurse, 0);
         EXPECT_EQ(r.Level, 9);
         EXPECT_EQ(r.Verbose, 0);
         // The 0x77 set on the fresh engine in the loop.
         EXPECT_EQ(r.Handle, 0x77u);
         // With no password set, the record still points at an empty text rather than passing
         // null, which is why hasPassword is checked apart from the text.
         EXPECT_TRUE(t.hasPassword);
         EXPECT_EQ(t.password, "");
         EXPECT_FALSE(t.hasTempDir);
         EXPECT_FALSE(t.hasComment);
       }},
      {"AddDirNames keeps folder names", [](TZipEngine& e) { e.AddOptions = {AddDirNames}; },
       [](const ZipExecParams& r, const recorder::Texts&) { EXPECT_EQ(r.DropDirNames, 0); }},
      {"AddSeparateDirs", [](TZipEngine& e) { e.AddOptions = {AddSeparateDirs}; },
       [](const ZipExecParams& r, const recorder::Texts&) { EXPECT_EQ(r.NoDirEntries, 0); }},
      {"AddFreshen alone", [](TZipEngine& e) { e.AddOptions = {AddFreshen}; },
       [](const ZipExecParams& r, const recorder::Texts&) {
         // Freshen alone is -1; compare the shared record, where Update given alongside it forces
         // Freshen to 0.
         EXPECT_EQ(r.Freshen, -1);
         EXPECT_EQ(r.Update, 0);
       }},
      {"Verbose without Trace", [](TZipEngine& e) { e.Verbose = true; },
       [](const ZipExecParams& r, const recorder::Texts&) {
         // Verbose and Trace are separate fields: each follows only its own setting.
         EXPECT_EQ(r.Verbose, -1);
         EXPECT_EQ(r.Trace, 0);
       }},
      {"Unattended withholds the window", [](TZipEngine& e) { e.Unattended = true; },
       [](const ZipExecParams& r, const recorder::Texts&) { EXPECT_EQ(r.Handle, 0u); }},
      {"no store suffixes", [](TZipEngine& e) { e.AddStoreSuffixes = {}; },
       [](const ZipExecParams&, const recorder::Texts& t) { EXPECT_FALSE(t.hasSuffixes); }},
      {"every store suffix", [](TZipEngine& e) { e.AddStoreSuffixes += assEXE; },
       [](const ZipExecParams&, const recorder::Texts& t) {
         // += appends the extra suffix after the default list, so ".exe" comes last.
         EXPECT_EQ(t.suffixes, ".gif:.png:.z:.zip:.zoo:.arc:.lzh:.arj:.taz:.tgz:.lha:.exe");
       }},
      {"only exe", [](TZipEngine& e) { e.AddStoreSuffixes = {assEXE}; },
       [](const ZipExecParams&, const recorder::Texts& t) { EXPECT_EQ(t.suffixes, ".exe"); }},
      {"a password of 80 bytes whole",
       [](TZipEngine& e) { e.setPassword(QString(78, u'a') + QStringLiteral("\u00e9")); },
       [](const ZipExecParams&, const recorder::Texts& t) {
         // 78 'a' plus é, which is two bytes in UTF-8, makes 80 bytes; the whole string, last
         // character included, must reach the library uncut.
         EXPECT_EQ(t.password, std::string(78, 'a') + "\xc3\xa9");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder::State& lib = zipLib(QStringLiteral("160"));
    // A new engine per case keeps one case's options out of the next; it shares the fixture
    // engine's library folder.
    TZipEngine e;
    e.setDLLDirectory(engine.DLLDirectory());
    e.WindowHandle = 0x77;
    // The archive name points at a file that is not created first.
    e.setZipFileName(tmp.filePath(QStringLiteral("new.zip")));
    e.FSpecArgs = {QStringLiteral("f")};
    // The case runs after the base settings, so it can override any of them, such as the window
    // handle.
    c.set(e);
    e.Add();
    ASSERT_EQ(lib.zipCalls.size(), 1u);
    c.check(lib.zipCalls[0].record, lib.zipCalls[0].texts);
  }
}

// Delete reuses the zip record but must clear the add-only switches even when AddOptions has them
// set.
TEST_F(RecordLayoutTest, DeleteSwitchesTheZipRecordToDeleting) {
  recorder::State& lib = zipLib(QStringLiteral("160"));
  engine.setZipFileName(emptyArchive());
  engine.AddOptions = {AddRecurseDirs, AddMove, AddFreshen, AddUpdate, AddEncrypt, AddHiddenFiles, AddZipTime};
  engine.FSpecArgs = {QStringLiteral("dir/a.txt"), QStringLiteral("*.c")};
  engine.Delete();
  ASSERT_EQ(lib.zipCalls.size(), 1u);
  const ZipExecParams& r = lib.zipCalls[0].record;
  EXPECT_EQ(r.DeleteEntries, -1);
  EXPECT_EQ(r.AddOperation, 0);
  // Any of these six left at -1 would make the OR nonzero.
  EXPECT_EQ(r.DropDirNames | r.Move | r.Freshen | r.Update | r.Recurse | r.Encrypt, 0);
  EXPECT_EQ(r.IncludeHidden, -1);  // not part of the switch
  EXPECT_EQ(r.ArchiveTime, -1);
  // The specs reach the library in the order given.
  EXPECT_EQ(lib.zipCalls[0].texts.specs, (std::vector<std::string>{"dir/a.txt", "*.c"}));
}

// Unlike zip, version 151 of the extract library still gets the legacy record, and only 160
// receives PasswordReqCount.
TEST_F(RecordLayoutTest, UnzipRecordForEachLibraryVersion) {
  struct Case {
    const char* version;
    bool legacy;
    int passwordReqCount;
  };
  const Case cases[] = {{"150", true, 0}, {"151", true, 0}, {"159", false, 0}, {"160", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    recorder::State& lib = unzipLib(QString::fromLatin1(c.version));
    engine.setZipFileName(emptyArchive());
    engine.WindowHandle = 0x55;
    // ExtrFreshen without an update switch: Freshen becomes -1 and Update stays 0.
    engine.ExtrOptions = {ExtrDirNames, ExtrOverWrite, ExtrFreshen, ExtrTest};
    engine.setPassword(QStringLiteral("pw"));
    engine.setPasswordReqCount(3);
    engine.FSpecArgs = {QStringLiteral("x.txt"), QStringLiteral("d/*")};
    engine.Extract();
    ASSERT_EQ(lib.unzipCalls.size(), 1u);
    const recorder::UnzipCall& call = lib.unzipCalls[0];
    EXPECT_EQ(call.texts.archive, tmp.filePath(QStringLiteral("a.zip")).toStdString());
    EXPECT_EQ(call.texts.password, "pw");
    EXPECT_EQ(call.texts.specs, (std::vector<std::string>{"x.txt", "d/*"}));
    // Zero-initialised, so on the legacy path every field from Specs on stays 0.
    UnzipExecParams r{};
    if (c.legacy) {
      ASSERT_EQ(call.legacy.size(), sizeof(UnzipExecParamsLegacy));
      UnzipExecParamsLegacy l;
      std::memcpy(&l, call.legacy.data(), sizeof l);
      // Copies the leading fields the legacy layout shares with UnzipExecParams, up to Specs, so
      // the common checks below apply to both layouts.
      std::memcpy(&r, &l, offsetof(UnzipExecParams, Specs));
      EXPECT_EQ(l.RecordEnd, 7);
      EXPECT_NE(l.Specs[1], nullptr);
      EXPECT_EQ(l.Specs[2], nullptr);
    } else {
      r = call.record;
      EXPECT_EQ(r.RecordEnd, 7);
      // The requested count of 3 arrives only at 160; 159 reports 0.
      EXPECT_EQ(r.PasswordReqCount, c.passwordReqCount);
    }
    EXPECT_EQ(r.Handle, 0x55u);
    EXPECT_EQ(r.Caller, &engine);
    EXPECT_EQ(r.Version, 160);
    EXPECT_EQ(r.Test, -1);
    EXPECT_EQ(r.Reserved20 | r.Reserved32 | r.Reserved36, 0);
    EXPECT_EQ(r.Reserved40, -1);
    // 0 because the engine's Verbose was left unset.
    EXPECT_EQ(r.Verbose, 0);
    EXPECT_EQ(r.Update, 0);
    EXPECT_EQ(r.Freshen, -1);
    EXPECT_EQ(r.DirNames, -1);
    EXPECT_EQ(r.Overwrite, -1);
    EXPECT_EQ(r.SpecCount, 2);
  }
}

// A placeholder is sent only when the library is older than 160, the engine is unattended,
// encryption is on and the password is empty; each of the other rows changes one of these and gets
// the password unchanged.
TEST_F(RecordLayoutTest, OlderExtractLibraryGetsPlaceholderPasswordWhenNobodyCanAnswer) {
  struct Case {
    const char* version;
    bool unattended, encrypt;
    const char* password;
    bool placeholder;
  };
  const Case cases[] = {
      {"159", true, true, "", true},   {"150", true, true, "", true},   {"160", true, true, "", false},
      {"159", false, true, "", false}, {"159", true, false, "", false}, {"159", true, true, "given", false},
  };
  for (const Case& c : cases) {
    // Puts every field of the case into the failure trace, so a failing row can be told apart from
    // the rest.
    SCOPED_TRACE(testing::Message() << c.version << c.unattended << c.encrypt << c.password);
    recorder::State& lib = unzipLib(QString::fromLatin1(c.version));
    TZipEngine e;
    e.setDLLDirectory(engine.DLLDirectory());
    e.Unattended = c.unattended;
    e.setZipFileName(emptyArchive());
    // The encrypt switch is set on AddOptions even though the operation here is Extract.
    if (c.encrypt) e.AddOptions = {AddEncrypt};
    e.setPassword(QString::fromLatin1(c.password));
    e.Extract();
    ASSERT_EQ(lib.unzipCalls.size(), 1u);
    const std::string& got = lib.unzipCalls[0].texts.password;
    if (c.placeholder) {
      // The placeholder is 80 copies of a single printable character other than a space.
      ASSERT_EQ(got.size(), 80u);
      EXPECT_EQ(got, std::string(80, got[0]));
      EXPECT_TRUE(got[0] > ' ' && got[0] < 127);
    } else {
      // With no placeholder the password passes as given, even when it is empty.
      EXPECT_EQ(got, c.password);
    }
  }
}

}  // namespace
