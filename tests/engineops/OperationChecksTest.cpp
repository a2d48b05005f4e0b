// The operations' checks and messages, what they leave in FSpecArgs, the
// library search, and the properties with rules.
#include <functional>

#include "EngineLibrary.h"
#include "OpsFixture.h"

namespace {

using enginelib::Kind;

// Adds nothing to OpsFixture; every check goes through its engine, recordings and prompts.
class OperationChecksTest : public OpsFixture {};

// Each case breaks one precondition. The operation must stop before any library call, with exactly
// the listed messages, both spec lists unchanged, no successes, and neither busy flag left set.
TEST_F(OperationChecksTest, ChecksEndTheOperationBeforeTheLibrary) {
  struct Case {
    const char* name;
    // set receives the fixture so it can use the scratch folder and emptyArchive.
    std::function<void(OperationChecksTest&, TZipEngine&)> set;
    void (TZipEngine::*op)();
    QStringList want;
  };
  const Case cases[] = {
      {"add without files",
       [](auto& t, TZipEngine& e) {
         e.setZipFileName(t.emptyArchive());
         // FSpecArgs is cleared here because set runs after the loop has filled it with "f".
         e.FSpecArgs.clear();
       },
       &TZipEngine::Add,
       {"Error - no files to zip!"}},
      {"add without archive",
       [](auto&, TZipEngine& e) { e.setZipFileName(QString()); },
       &TZipEngine::Add,
       {"Error - no zip file specified!"}},
      {"add encrypted unattended without password",
       [](auto& t, TZipEngine& e) {
         e.setZipFileName(t.emptyArchive());
         // This combines Unattended, AddEncrypt, and no password set.
         e.Unattended = true;
         e.AddOptions = {AddEncrypt};
       },
       &TZipEngine::Add,
       {"Unattended action not possible without a password"}},
      {"span with update",
       [](auto& t, TZipEngine& e) {
         e.setZipFileName(t.emptyArchive());
         e.AddOptions = {AddDiskSpan, AddUpdate};
       },
       &TZipEngine::Add,
       {"AddFreshen or AddUpdate not possible on a spanned archive"}},
      {"span with freshen, erasing",
       [](auto& t, TZipEngine& e) {
         e.setZipFileName(t.emptyArchive());
         e.AddOptions = {AddDiskSpanErase, AddFreshen};
       },
       &TZipEngine::Add,
       {"AddFreshen or AddUpdate not possible on a spanned archive"}},
      {"span to .EXE",
       [](auto& t, TZipEngine& e) {
         // The extension is written in upper case and is still treated as a self-extracting
         // archive.
         e.setZipFileName(t.tmp.filePath(QStringLiteral("setup.EXE")));
         e.AddOptions = {AddDiskSpan};
       },
       &TZipEngine::Add,
       {"Error - Self extracting archives(.exe) can not be spanned"}},
      {"new .exe archive without a stub",
       [](auto& t, TZipEngine& e) {
         e.setZipFileName(t.tmp.filePath(QStringLiteral("new.Exe")));
         // The stub path does not exist. Both messages are expected, in this order.
         e.SFXPath = t.tmp.filePath(QStringLiteral("missing.bin"));
       },
       &TZipEngine::Add,
       {"Error - ZIPSTUB.BIN not found!", "Error -9 while creating an empty self-extracting archive"}},
      {"delete without names",
       [](auto& t, TZipEngine& e) {
         e.setZipFileName(t.emptyArchive());
         e.FSpecArgs.clear();
       },
       &TZipEngine::Delete,
       {"Error - no files selected for deletion"}},
      {"delete from a missing archive",
       [](auto& t, TZipEngine& e) { e.setZipFileName(t.tmp.filePath(QStringLiteral("gone.zip"))); },
       &TZipEngine::Delete,
       {"Error - no zip file specified!"}},
      {"extract from a missing archive",
       [](auto& t, TZipEngine& e) { e.setZipFileName(t.tmp.filePath(QStringLiteral("gone.zip"))); },
       &TZipEngine::Extract,
       {"Error - no zip file specified!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder::State& zip = lib(QStringLiteral("160"), Kind::Zip);
    recorder::State& unzip = lib(QStringLiteral("160"), Kind::Unzip);
    TZipEngine e;
    QStringList got;
    e.OnMessage = [&](TZipEngine*, int, const QString& text) { got << text; };
    e.setDLLDirectory(recorderDir(QStringLiteral("160")));
    // Because a load would add a message, the exact match of got also proves that no library was
    // loaded.
    e.Trace = true;  // a load would add its own message
    e.FSpecArgs = {QStringLiteral("f")};
    e.FSpecArgsExcl = {QStringLiteral("x")};
    c.set(*this, e);
    const QStringList specsBefore = e.FSpecArgs;
    // Cleared after set, so messages or prompts caused while preparing the case do not count.
    got.clear();
    prompts.records.clear();
    (e.*c.op)();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(prompts.messages(), e.Unattended ? QStringList() : c.want);  // shown when attended
    EXPECT_TRUE(zip.zipCalls.empty());
    EXPECT_TRUE(unzip.unzipCalls.empty());
    // specsBefore is taken after set, so an emptied list must stay empty and the others must keep
    // "f".
    EXPECT_EQ(e.FSpecArgs, specsBefore);
    EXPECT_EQ(e.FSpecArgsExcl, QStringList{QStringLiteral("x")});
    EXPECT_EQ(e.SuccessCount(), 0);
    EXPECT_FALSE(e.ZipBusy());
    EXPECT_FALSE(e.UnzipBusy());
  }
}

// An empty variant points DLLDirectory at the scratch folder, which holds no libraries. Delete
// uses the zip library, as Add does, and Extract uses the unzip library. With Trace on, the load
// message comes before the missing-function message.
TEST_F(OperationChecksTest, LibraryLoadingMessages) {
  struct Case {
    const char* variant;  // empty: a folder with no library
    bool trace;
    void (TZipEngine::*op)();
    QStringList want;
  };
  const Case cases[] = {
      {"", false, &TZipEngine::Add, {"ZIPENG.DLL not found!"}},
      {"", false, &TZipEngine::Delete, {"ZIPENG.DLL not found!"}},
      {"", false, &TZipEngine::Extract, {"UNZENG.DLL not found!"}},
      {"noexec", false, &TZipEngine::Add, {"ZipEngExec function not found in ZIPENG.DLL!"}},
      {"noexec", true, &TZipEngine::Delete, {"ZIP DLL Loaded", "ZipEngExec function not found in ZIPENG.DLL!"}},
      {"noexec", false, &TZipEngine::Extract, {"UnzEngExec function not found in UNZENG.DLL!"}},
      {"160", true, &TZipEngine::Add, {"ZIP DLL Loaded"}},
      {"160", true, &TZipEngine::Extract, {"UNZENG Loaded!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << c.trace << c.want.join(u',').toStdString());
    TZipEngine e;
    QStringList got;
    e.OnMessage = [&](TZipEngine*, int, const QString& text) { got << text; };
    // Unattended with a password set, so the operations reach library loading without asking for
    // anything.
    e.Unattended = true;
    e.setPassword(QStringLiteral("pw"));
    e.Trace = c.trace;
    e.setDLLDirectory(*c.variant ? recorderDir(QString::fromLatin1(c.variant)) : tmp.path());
    e.setZipFileName(emptyArchive());
    e.FSpecArgs = {QStringLiteral("f")};
    (e.*c.op)();
    EXPECT_EQ(got, c.want);
    // Only the 160 variant runs the library, and only then are the file specs used up.
    const bool reached = QByteArray(c.variant) == "160";
    EXPECT_EQ(e.FSpecArgs.isEmpty(), reached);
    // Whatever the outcome, both libraries are unloaded again after the operation.
    EXPECT_FALSE(enginelib::library(Kind::Zip).loaded());
    EXPECT_FALSE(enginelib::library(Kind::Unzip).loaded());
    EXPECT_FALSE(e.ZipBusy());
    EXPECT_FALSE(e.UnzipBusy());
  }
}

// The library's return value becomes the success count. Both spec lists are emptied after the call
// even when it returned 0, except that Extract keeps FSpecArgsExcl.
TEST_F(OperationChecksTest, ListsAreEmptiedOnceTheLibraryWasCalledWhateverItReturned) {
  int dirUpdates = 0;
  for (int result : {0, 4}) {
    SCOPED_TRACE(result);
    recorder::State& zip = zipLib(QStringLiteral("160"));
    recorder::State& unzip = lib(QStringLiteral("160"), Kind::Unzip);
    zip.execResult = unzip.execResult = result;
    engine.setPassword(QStringLiteral("pw"));
    engine.setZipFileName(emptyArchive());
    engine.OnDirUpdate = [&](TZipEngine*) { ++dirUpdates; };
    for (auto op : {&TZipEngine::Add, &TZipEngine::Delete, &TZipEngine::Extract}) {
      // These are refilled before each operation because the previous one emptied them.
      engine.FSpecArgs = {QStringLiteral("f")};
      engine.FSpecArgsExcl = {QStringLiteral("x")};
      dirUpdates = 0;
      (engine.*op)();
      EXPECT_TRUE(engine.FSpecArgs.isEmpty());
      EXPECT_EQ(engine.FSpecArgsExcl.isEmpty(), op != &TZipEngine::Extract);
      EXPECT_EQ(engine.SuccessCount(), result);
      // The directory is re-read after a change, never after extracting.
      EXPECT_EQ(dirUpdates, result > 0 && op != &TZipEngine::Extract ? 1 : 0);
    }
    // Per result value: Add and Delete each call the zip library once, and Extract calls the unzip
    // library once. zipLib cleared the counts at the top of the iteration.
    EXPECT_EQ(zip.zipCalls.size(), 2u);
    EXPECT_EQ(unzip.unzipCalls.size(), 1u);
  }
}

// Only when the extract is unattended, has no password and no OnPasswordError handler does the
// library receive 0 requests, together with a warning. In every other case it receives the 5 that
// was set.
TEST_F(OperationChecksTest, UnattendedExtractWithoutPasswordAllowsNoRequests) {
  struct Case {
    bool unattended, handler;
    QString password;
    bool warned;
  };
  const Case cases[] = {{true, false, {}, true},
                        {true, true, {}, false},
                        {true, false, QStringLiteral("pw"), false},
                        {false, false, {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unattended << c.handler << c.password.size());
    recorder::State& unzip = unzipLib(QStringLiteral("160"));
    TZipEngine e;
    QStringList got;
    e.OnMessage = [&](TZipEngine*, int, const QString& text) { got << text; };
    e.setDLLDirectory(engine.DLLDirectory());
    e.Unattended = c.unattended;
    if (c.handler) e.OnPasswordError = [](TZipEngine*, QString&, const QString&, unsigned&) {};
    e.setPassword(c.password);
    e.setPasswordReqCount(5);
    e.setZipFileName(emptyArchive());
    e.Extract();
    ASSERT_EQ(unzip.unzipCalls.size(), 1u);
    // record is the structure handed to the library, so this checks what the library was given
    // rather than the property.
    EXPECT_EQ(unzip.unzipCalls[0].record.PasswordReqCount, c.warned ? 0 : 5);
    EXPECT_EQ(got.contains(QStringLiteral("Warning - Unattended Extract: possible not all files extracted")), c.warned);
    EXPECT_EQ(e.PasswordReqCount(), 5u);  // only for that run
  }
}

TEST_F(OperationChecksTest, SecondOperationFromInsideACallbackIsASilentNoOp) {
  recorder::State& zip = zipLib(QStringLiteral("160"));
  recorder::State& unzip = lib(QStringLiteral("160"), Kind::Unzip);
  zip.script = unzip.script = {EngineCallbackInfo{0, nullptr, 0, 0, 1, 0, 1, "a"}};
  engine.setPassword(QStringLiteral("pw"));
  engine.setZipFileName(emptyArchive());
  std::vector<bool> busy;
  engine.OnProgress = [&](TZipEngine* e, ProgressType, const QString&, int64_t) {
    busy.push_back(e->ZipBusy());
    busy.push_back(e->UnzipBusy());
    if (e->ZipBusy()) {
      e->Add();
      e->Delete();
    } else {
      e->Extract();
    }
  };
  engine.FSpecArgs = {QStringLiteral("f")};
  // FSpecArgs is set again before Extract because Add emptied it.
  engine.Add();
  engine.FSpecArgs = {QStringLiteral("f")};
  engine.Extract();
  EXPECT_EQ(busy, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(zip.zipCalls.size(), 1u);
  EXPECT_EQ(unzip.unzipCalls.size(), 1u);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// If the base folder is missing, extraction ends with one message, the current folder unchanged,
// and no library call. If the folder exists, the process's current folder is left inside it
// afterwards; the fixture's TearDown restores the saved one.
TEST_F(OperationChecksTest, ExtractStopsWhenTheBaseFolderCannotBeEntered) {
  recorder::State& unzip = unzipLib(QStringLiteral("160"));
  engine.setPassword(QStringLiteral("pw"));
  engine.setZipFileName(emptyArchive());
  const QString before = QDir::currentPath();
  const QString missing = tmp.filePath(QStringLiteral("missing"));
  engine.ExtrBaseDir = missing;
  engine.Extract();
  EXPECT_EQ(QDir::currentPath(), before);
  EXPECT_EQ(messages, QStringList{QStringLiteral("Error - the extract folder cannot be entered: ") + missing});
  EXPECT_TRUE(unzip.unzipCalls.empty());
  QDir(tmp.path()).mkdir(QStringLiteral("out"));
  engine.ExtrBaseDir = tmp.filePath(QStringLiteral("out"));
  engine.Extract();
  // Compared with the canonical path because the current folder is reported with links resolved.
  EXPECT_EQ(QDir::currentPath(), QDir(tmp.filePath(QStringLiteral("out"))).canonicalPath());
}

// Setting rules: DLLDirectory loses exactly one trailing slash, so "//" becomes "/", and empty
// stays empty. PasswordReqCount is clamped to 15, so 40 and 16 read back as 15, while 0 is kept. A
// password is cut to 255 characters.
TEST_F(OperationChecksTest, PropertiesWithSettingRules) {
  struct DirCase {
    const char* set;
    const char* read;
  };
  for (const DirCase& c : {DirCase{"/opt/tovrik/", "/opt/tovrik"}, DirCase{"/opt/tovrik", "/opt/tovrik"},
                           DirCase{"/opt/tovrik//", "/opt/tovrik/"}, DirCase{"", ""}}) {
    engine.setDLLDirectory(QString::fromLatin1(c.set));
    EXPECT_EQ(engine.DLLDirectory(), QString::fromLatin1(c.read)) << c.set;
  }
  for (auto [set, read] : {std::pair{40u, 15u}, {15u, 15u}, {16u, 15u}, {0u, 0u}, {3u, 3u}}) {
    engine.setPasswordReqCount(set);
    EXPECT_EQ(engine.PasswordReqCount(), read) << set;
  }
  engine.setPassword(QString(300, u'k'));
  EXPECT_EQ(engine.Password().size(), 255);
  // The 3 left by the last pair above shows that setting a password leaves the request count
  // unchanged. A new engine starts at 1.
  EXPECT_EQ(engine.PasswordReqCount(), 3u);
  EXPECT_EQ(TZipEngine().PasswordReqCount(), 1u);
  EXPECT_EQ(engine.VersionInfo(), QStringLiteral("1.60"));
}

TEST_F(OperationChecksTest, LibraryVersionsLoadForTheQuestionOnly) {
  for (const char* v : {"150", "151", "159", "160"}) {
    engine.setDLLDirectory(recorderDir(QString::fromLatin1(v)));
    EXPECT_EQ(engine.ZipLibraryVersion(), QByteArray(v).toInt());
    EXPECT_EQ(engine.UnzipLibraryVersion(), QByteArray(v).toInt());
    EXPECT_FALSE(enginelib::library(Kind::Zip).loaded());
    EXPECT_FALSE(enginelib::library(Kind::Unzip).loaded());
  }
  engine.Unattended = true;
  engine.setDLLDirectory(tmp.path());
  EXPECT_EQ(engine.ZipLibraryVersion(), 0);
  EXPECT_EQ(engine.UnzipLibraryVersion(), 0);
  EXPECT_EQ(messages, (QStringList{QStringLiteral("ZIPENG.DLL not found!"), QStringLiteral("UNZENG.DLL not found!")}));
}

// With htdFinal, RemoveFile returns 0 after deleting and -1 when the file is already gone. A
// relative name is taken from the current folder.
TEST_F(OperationChecksTest, RemoveFileFinalAndMissing) {
  const QString path = emptyArchive(QStringLiteral("old.zip"));
  EXPECT_EQ(engine.RemoveFile(path, htdFinal), 0);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(engine.RemoveFile(path, htdFinal), -1);
  QDir::setCurrent(tmp.path());
  emptyArchive(QStringLiteral("rel.zip"));
  EXPECT_EQ(engine.RemoveFile(QStringLiteral("rel.zip"), htdFinal), 0);  // relative to the current folder
  EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("rel.zip"))));
}

}  // namespace
