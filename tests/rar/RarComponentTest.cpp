// TRAR against the scripted stand-in library: the order of its events, what
// it registers with the library, how it ends on each kind of failure, Stop,
// passwords and the one-operation-at-a-time rule.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "RarArchive.h"

namespace {

// Runs TRAR against the scripted libunrar.so in kFakeDir, whose archives are text files; lines
// such as "entry name size code [password]", "headerfail code", "open code", "comment text",
// "headerpass password" and "volume path" decide what the library reports. The fixture writes that
// script as a.rar. It records each event TRAR raises as a string in events and compares the result
// with the call log the library keeps, read through dlsym. Together they show which callbacks TRAR
// registers, how far an operation goes after each error code, how Stop and passwords are handled,
// and that only one operation runs at a time.
const QString kFakeDir = QStringLiteral(TOVRIK_FAKE_UNRAR_DIR);

// The stand-in's own call log.
QStringList libraryLog() {
  // RTLD_NOLOAD returns a handle only if TRAR has already loaded the library, so before that the
  // log is empty rather than a second copy being loaded; dlclose then drops only the reference
  // this call added.
  void* h = dlopen((kFakeDir + "/libunrar.so").toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return {};
  auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, "FakeUnrarLog"));
  // Log entries are separated by newlines; SkipEmptyParts drops the trailing empty piece, and a
  // missing FakeUnrarLog symbol yields an empty list.
  QStringList lines = QString::fromUtf8(fn ? fn() : "").split('\n', Qt::SkipEmptyParts);
  dlclose(h);
  return lines;
}
// Does nothing while the library is not yet loaded, for the same RTLD_NOLOAD reason as libraryLog.
void clearLibraryLog() {
  void* h = dlopen((kFakeDir + "/libunrar.so").toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return;
  if (auto fn = reinterpret_cast<void (*)()>(dlsym(h, "FakeUnrarClearLog"))) fn();
  dlclose(h);
}

class FakeRarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    rar = std::make_unique<TRAR>(kFakeDir);
    ASSERT_TRUE(rar->LoadedDLL());
    // Cleared after the constructor has loaded the library, so each test's log holds only its own
    // calls.
    clearLibraryLog();
    // Every test records errors; the per-file events are recorded only after recordAll.
    rar->OnError = [this](TRAR*, int code) { events << QStringLiteral("error %1").arg(code); };
  }

  // Writes a script archive and names it as the component's archive.
  void script(const QString& text) {
    // Always the same path, truncated on each call, so loops over cases reuse one archive file and
    // one ArchiveName.
    const QString p = tmp.filePath("a.rar");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    rar->ArchiveName = p;
  }
  // Replaces every per-file handler, which also undoes any handler a previous case installed; the
  // bool of OnExtract and OnTested prints as 1 or 0.
  void recordAll() {
    rar->OnListFile = [this](TRAR*, const RARHeaderDataEx& h) { events << "list " + RarEntryName(h); };
    rar->OnExtracting = [this](TRAR*, const RARHeaderDataEx& h) { events << "extracting " + RarEntryName(h); };
    rar->OnExtract = [this](TRAR*, const RARHeaderDataEx& h, bool ok) {
      events << QStringLiteral("extracted %1 %2").arg(RarEntryName(h)).arg(ok);
    };
    rar->OnTesting = [this](TRAR*, const RARHeaderDataEx& h) { events << "testing " + RarEntryName(h); };
    rar->OnTested = [this](TRAR*, const RARHeaderDataEx& h, bool ok) {
      events << QStringLiteral("tested %1 %2").arg(RarEntryName(h)).arg(ok);
    };
  }

  QTemporaryDir tmp;
  std::unique_ptr<TRAR> rar;
  QStringList events;
};

}  // namespace

// Adding ignores case and keeps the first spelling: "a.TXT" and "B.TXT" are dropped because
// "A.txt" and "b.txt" are already present, and Items come back sorted ignoring case. Contains
// matches whole paths only, so "dir" does not find "dir/C.txt".
TEST(RarNameList, SortedIgnoringCaseWithoutDuplicates) {
  TRarNameList l;
  for (const char* n : {"b.txt", "A.txt", "a.TXT", "dir/C.txt", "B.TXT"}) l.Add(n);
  EXPECT_EQ(l.Items(), QStringList({"A.txt", "b.txt", "dir/C.txt"}));
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"a.txt", true}, {"DIR/c.TXT", true}, {"c.txt", false}, {"dir", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(l.Contains(c.name), c.found) << c.name;
  // Assign replaces the whole list instead of adding to it.
  l.Assign({"x"});
  EXPECT_EQ(l.Items(), QStringList({"x"}));
}

// Codes 10 to 24 are the unrar library's ERAR values, 50 is TRAR's own code for a library that did
// not load, and 21, 0 and negative codes fall back to the generic text.
TEST(RarErrorText, LibraryCodesAndOwnCodes) {
  const std::pair<int, const char*> cases[] = {
      {10, "End of archive"},
      {11, "Not enough memory to initialize data structures"},
      {12, "CRC error, data damaged"},
      {13, "File is not valid RAR archive"},
      {14, "Unknown comment format"},
      {15, "File open error"},
      {16, "File create error"},
      {17, "File close error"},
      {18, "Read error"},
      {19, "Write error"},
      {20, "Buffer is too small for comment"},
      {22, "Password required"},
      {24, "Wrong password"},
      {50, "UNRAR.dll not found"},
      {21, "Unknown error"},
      {0, "Unknown error"},
      {-1, "Unknown error"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(TRAR::ErrorText(code), text) << code;
}

TEST(RarMissingLibrary, EveryOperationReportsFiftyAndNothingElse) {
  QTemporaryDir empty;
  // Points the library search at an empty folder; it is reset at the end, after the inner scope
  // has destroyed the component, so later tests search normally.
  rarlib::setAppFolder(empty.path());
  {
    TRAR rar(empty.path());
    // If the system loader still finds a libunrar.so, the missing-library case cannot be shown.
    if (rar.LoadedDLL()) GTEST_SKIP() << "a libunrar.so is on the system's library path";
    QStringList events;
    rar.OnError = [&](TRAR*, int code) { events << QString::number(code); };
    rar.OnListFile = [&](TRAR*, const RARHeaderDataEx&) { events << "list"; };
    rar.ArchiveName = "whatever.rar";
    rar.List();
    EXPECT_FALSE(rar.Extract());
    EXPECT_FALSE(rar.Test());
    // List, Extract and Test each report 50 once and raise no other event.
    EXPECT_EQ(events, QStringList({"50", "50", "50"}));
  }
  rarlib::setAppFolder(QString());
}

TEST_F(FakeRarTest, ExtractRaisesEventsInOrderAndSkipsUnselected) {
  // In each entry line the second field is the file's size and the third is the code the library
  // returns for it, with 0 meaning success.
  script("entry a.txt 3 0\nentry B.txt 4 0\nentry c.txt 5 0\n");
  recordAll();
  // Selection ignores case, so "b.TXT" picks B.txt; a selected name that the archive lacks is
  // never reported.
  rar->FilesToExtract().Add("b.TXT");
  rar->FilesToExtract().Add("c.txt");
  rar->FilesToExtract().Add("nothere.txt");
  rar->TargetDir = tmp.path();
  EXPECT_TRUE(rar->Extract());
  EXPECT_EQ(events, QStringList({"extracting B.txt", "extracted B.txt 1", "extracting c.txt", "extracted c.txt 1"}));
  const QString to = " to " + tmp.path();
  // No handler that needs a callback is assigned, so the library is opened without one; the
  // unselected a.txt is skipped, not extracted.
  EXPECT_EQ(libraryLog(),
            QStringList({"open nocallback", "skip a.txt", "extract B.txt" + to, "extract c.txt" + to, "close"}));
  // The written B.txt has the scripted size of 4 bytes.
  EXPECT_EQ(QFile(tmp.filePath("B.txt")).size(), 4);
}

TEST_F(FakeRarTest, EmptyTargetPassesNoFolderAndUnassignedEventsAreNotRegistered) {
  script("entry a.txt 0 0\n");
  EXPECT_TRUE(rar->Test());
  // With TargetDir unset, the test line carries no " to " folder.
  EXPECT_EQ(libraryLog(), QStringList({"open nocallback", "test a.txt", "close"}));
  clearLibraryLog();
  rar->OnVolumeChange = [](TRAR*, const QString&, int) { return 1; };
  rar->OnProcessData = [](TRAR*, const unsigned char*, int, int64_t) { return 1; };
  rar->OnReqPassword = [](TRAR*, const RARHeaderDataEx&, QString&) {};
  EXPECT_TRUE(rar->Test());  // a test never registers the data procedure
  // Once volume, data and password handlers are assigned, the open registers the callback and the
  // volume procedure; no password line appears because no entry asked for one.
  EXPECT_EQ(libraryLog(), QStringList({"open callback", "setvolproc", "test a.txt", "close"}));
}

TEST_F(FakeRarTest, ListRaisesEveryEntryAndTheComment) {
  // 5000000000 is wider than 32 bits, so the size check shows RarUnpSize returns it whole; the
  // comment is raised before any entry.
  script("comment Hello there\nentry a 1 0\nentry dir/b 5000000000 0\n");
  std::vector<uint64_t> sizes;
  rar->OnListFile = [&](TRAR*, const RARHeaderDataEx& h) {
    events << RarEntryName(h);
    sizes.push_back(RarUnpSize(h));
  };
  rar->OnComment = [&](TRAR*, const TComment& c) { events << "comment " + QString::fromUtf8(c.CmtBuf); };
  rar->List();
  EXPECT_EQ(events, QStringList({"comment Hello there", "a", "dir/b"}));
  EXPECT_EQ(sizes, (std::vector<uint64_t>{1, 5000000000ull}));
  // List walks the archive by skipping each entry.
  EXPECT_EQ(libraryLog(), QStringList({"open nocallback", "skip a", "skip dir/b", "close"}));
}

TEST_F(FakeRarTest, FailuresOfOneFileAndOfTheWholeOperation) {
  // Codes 16 and 12 on a file fail only that file: its done event reports 0, OnError follows, the
  // next file is still processed and the result is false. Code 19 on a file, any headerfail and an
  // open failure end the operation at once.
  struct Case {
    const char* what;
    QString script;
    bool extract;
    bool result;
    QStringList events;
  } cases[] = {
      {"create error goes on",
       "entry a 1 16\nentry b 1 0\n",
       true,
       false,
       {"extracting a", "extracted a 0", "error 16", "extracting b", "extracted b 1"}},
      {"CRC error goes on",
       "entry a 1 12\nentry b 1 0\n",
       false,
       false,
       {"testing a", "tested a 0", "error 12", "testing b", "tested b 1"}},
      {"write error ends", "entry a 1 19\nentry b 1 0\n", true, false, {"extracting a", "extracted a 0", "error 19"}},
      {"damaged header ends",
       "entry a 1 0\nheaderfail 12\nentry b 1 0\n",
       false,
       false,
       {"testing a", "tested a 1", "error 12"}},
      // A read error or a truncated header is no longer taken as the end.
      {"read error in a header ends",
       "entry a 1 0\nheaderfail 18\nentry b 1 0\n",
       true,
       false,
       {"extracting a", "extracted a 1", "error 18"}},
      {"open failure", "open 13\nentry a 1 0\n", true, false, {"error 13"}},
  };
  for (const Case& c : cases) {
    events.clear();
    script(c.script);
    recordAll();
    rar->TargetDir = tmp.path();
    // Whichever operation runs, it returns false whenever any error was reported.
    EXPECT_EQ(c.extract ? rar->Extract() : rar->Test(), c.result) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
  }
  events.clear();
  // List has no result, so only its events show that a header read error ends it after a.
  script("entry a 1 0\nheaderfail 18\n");
  recordAll();
  rar->List();
  EXPECT_EQ(events, QStringList({"list a", "error 18"}));
}

// An empty name is refused with 13 before the library is opened, as the empty log shows.
TEST_F(FakeRarTest, EmptyArchiveNameIsThirteenWithoutCallingTheLibrary) {
  rar->ArchiveName.clear();
  EXPECT_FALSE(rar->Extract());
  EXPECT_FALSE(rar->Test());
  EXPECT_EQ(events, QStringList({"error 13", "error 13"}));
  EXPECT_TRUE(libraryLog().isEmpty());
}

TEST_F(FakeRarTest, StopEndsTheOperationAndIsClearedAtEveryStart) {
  script("entry a 1 0\nentry b 1 0\nentry c 1 0\n");
  recordAll();
  rar->TargetDir = tmp.path();
  // A stop request left over from earlier does not end the next operation.
  rar->Stop = true;
  // All three entries are tested, two events each, so the leftover Stop was cleared when Test
  // started.
  EXPECT_TRUE(rar->Test());
  EXPECT_EQ(events.size(), 6);

  struct Case {
    const char* op;
    QStringList events;
  } cases[] = {
      {"list", {"list a"}},
      {"extract", {"extracting a", "extracted a 1"}},
      {"test", {"testing a", "tested a 1"}},
  };
  // In each case the first per-file event sets Stop. The operation ends after entry a yet returns
  // true, because a stop is not a failure, and Stop is false again afterwards. For extract, the
  // entry whose OnExtracting set Stop is still extracted, as "extracted a 1" shows.
  for (const Case& c : cases) {
    events.clear();
    recordAll();
    const QString op = c.op;
    auto stop = [this](TRAR* sender) { sender->Stop = true; };
    if (op == "list")
      rar->OnListFile = [&, stop](TRAR* s, const RARHeaderDataEx& h) {
        events << "list " + RarEntryName(h);
        stop(s);
      };
    if (op == "extract")
      rar->OnExtracting = [&, stop](TRAR* s, const RARHeaderDataEx& h) {
        events << "extracting " + RarEntryName(h);
        stop(s);
      };
    if (op == "test")
      rar->OnTesting = [&, stop](TRAR* s, const RARHeaderDataEx& h) {
        events << "testing " + RarEntryName(h);
        stop(s);
      };
    bool result = true;
    if (op == "list") rar->List();
    if (op == "extract") result = rar->Extract();
    if (op == "test") result = rar->Test();
    EXPECT_TRUE(result) << c.op;
    EXPECT_EQ(events, c.events) << c.op;
    EXPECT_FALSE(rar->Stop) << c.op;
  }
}

TEST_F(FakeRarTest, ProcessDataCountsBytesOfEachFileIn64Bits) {
  script("entry a 150000 0\nentry b 10 0\n");
  std::vector<std::pair<int, int64_t>> blocks;
  rar->OnProcessData = [&](TRAR*, const unsigned char*, int size, int64_t pos) {
    blocks.emplace_back(size, pos);
    return 1;
  };
  rar->TargetDir = tmp.path();
  EXPECT_TRUE(rar->Extract());
  // A 150000-byte file arrives in blocks of at most 65536 bytes, and pos is the running total
  // within that file: 65536, 131072, then 18928 bytes reaching 150000. For b the count starts
  // again, at 10.
  const std::vector<std::pair<int, int64_t>> expected = {{65536, 65536}, {65536, 131072}, {18928, 150000}, {10, 10}};
  EXPECT_EQ(blocks, expected);
}

TEST_F(FakeRarTest, FilePasswordsAskedBeforeEachEncryptedFile) {
  struct Case {
    const char* what;
    QStringList answers;
    bool result;
    QStringList events;
    QString passwordSet;  // as the library received it
  } cases[] = {
      {"right", {"pw"}, true, {"ask a ''", "extracted a 1", "ask b 'pw'", "extracted b 1"}, "pw"},
      // An empty answer keeps the password set earlier in the same call.
      {"empty second answer keeps the first",
       {"pw", ""},
       true,
       {"ask a ''", "extracted a 1", "ask b 'pw'", "extracted b 1"},
       "pw"},
      {"wrong", {"nope", "nope"}, false, {"ask a ''", "extracted a 0", "error 24"}, "nope"},
      // Cancelled: the library's own request is refused, no second prompt.
      {"cancelled", {""}, false, {"ask a ''", "extracted a 0", "error 22"}, ""},
  };
  for (const Case& c : cases) {
    events.clear();
    clearLibraryLog();
    script("entry a 1 0 pw\nentry b 1 0 pw\n");
    recordAll();
    // Removed so that only the asks and the results appear.
    rar->OnExtracting = nullptr;
    QStringList answers = c.answers;
    // The handler sees the password already set during this call before it answers. A wrong
    // password fails a with 24 and ends the operation before b is asked; an empty first answer
    // fails a with 22.
    rar->OnReqPassword = [&](TRAR*, const RARHeaderDataEx& h, QString& pw) {
      events << QStringLiteral("ask %1 '%2'").arg(RarEntryName(h), pw);
      pw = answers.isEmpty() ? QString() : answers.takeFirst();
    };
    rar->TargetDir = tmp.path();
    EXPECT_EQ(rar->Extract(), c.result) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
    const QStringList set = libraryLog().filter(QRegularExpression("^password"));
    // passwordSet is the first password the library received, with the 9 characters of "password "
    // cut off by mid(9).
    EXPECT_EQ(set.isEmpty() ? QString() : set.first().mid(9), c.passwordSet) << c.what;
  }
}

TEST_F(FakeRarTest, PasswordsUpTo127CharactersReachTheLibraryWhole) {
  const QString longPw(127, u'k');
  script("entry a 1 0 " + longPw + "\n");
  // The answer is 132 characters long; the library receives only its first 127, which equal the
  // archive's password, so the test passes.
  rar->OnReqPassword = [&](TRAR*, const RARHeaderDataEx&, QString& pw) { pw = longPw + "extra"; };
  EXPECT_TRUE(rar->Test());
  EXPECT_TRUE(libraryLog().contains("password " + longPw));
}

TEST_F(FakeRarTest, EncryptedFileWithoutPasswordHandlerFailsWithTheLibrarysCode) {
  script("entry a 1 0 pw\n");
  EXPECT_FALSE(rar->Test());
  // With no OnReqPassword, the library's own request is refused and 22 is the only event.
  EXPECT_EQ(events, QStringList({"error 22"}));
}

TEST_F(FakeRarTest, EncryptedHeadersAskOnceAtTheOpen) {
  struct Case {
    const char* answer;
    QStringList events;
  } cases[] = {
      {"secret", {"ask '' a.rar", "list a", "list b"}},
      {"wrong", {"ask '' a.rar", "error 24"}},
      {"", {"ask '' a.rar", "error 22"}},
  };
  for (const Case& c : cases) {
    events.clear();
    // headerpass protects the headers, and the entries use the same password.
    script("headerpass secret\nentry a 1 0 secret\nentry b 1 0 secret\n");
    recordAll();
    rar->OnReqPassword = [&](TRAR*, const RARHeaderDataEx& h, QString& pw) {
      // At the open the header data carries an empty entry name, so each ask line shows ''
      // followed by the archive's file name.
      events << QStringLiteral("ask '%1' %2").arg(RarEntryName(h), QFileInfo(QString::fromUtf8(h.ArcName)).fileName());
      pw = c.answer;
    };
    rar->List();
    EXPECT_EQ(events, c.events) << c.answer;
  }
  // The header password opens the files too, without asking again.
  events.clear();
  script("headerpass secret\nentry a 1 0 secret\n");
  recordAll();
  int asked = 0;
  rar->OnReqPassword = [&](TRAR*, const RARHeaderDataEx&, QString& pw) {
    ++asked;
    pw = "secret";
  };
  EXPECT_TRUE(rar->Test());
  // The single ask at the open also unlocks the encrypted entry.
  EXPECT_EQ(asked, 1);
  // Without a handler the open fails with the library's code.
  events.clear();
  rar->OnReqPassword = nullptr;
  rar->List();
  EXPECT_EQ(events, QStringList({"error 22"}));
}

TEST_F(FakeRarTest, SecondOperationWhileOneRunsIsRefused) {
  script("entry a 1 0\nentry b 1 0\n");
  recordAll();
  TRAR other(kFakeDir);
  QStringList otherEvents;
  other.OnError = [&](TRAR*, int code) { otherEvents << QString::number(code); };
  other.ArchiveName = rar->ArchiveName;
  bool nested = true, nestedSelf = true;
  // While rar is testing a, a second component and rar itself each try to start an operation. Both
  // are refused with 51, each reported through its own OnError, and the outer Test goes on to b
  // and succeeds.
  rar->OnTesting = [&](TRAR*, const RARHeaderDataEx& h) {
    events << "testing " + RarEntryName(h);
    if (RarEntryName(h) == "a") {
      nested = other.Test();
      nestedSelf = rar->Extract();
    }
  };
  EXPECT_TRUE(rar->Test());
  EXPECT_FALSE(nested);
  EXPECT_FALSE(nestedSelf);
  EXPECT_EQ(otherEvents, QStringList({"51"}));
  EXPECT_EQ(events, QStringList({"testing a", "error 51", "tested a 1", "testing b", "tested b 1"}));
  // Busy is queried on the class, so the rule spans every TRAR instance; it is released once the
  // outer operation ends.
  EXPECT_FALSE(TRAR::Busy());
}

TEST_F(FakeRarTest, VolumeProcedureDecidesBetweenRetryingAndEnding) {
  const QString part2 = tmp.filePath("a.part2.rar");
  script("entry a 1 0\nvolume " + part2 + "\nentry b 1 0\n");
  recordAll();
  int asked = 0;
  // The first OK arrives while a.part2.rar is still missing, so the library asks again with mode
  // 0; the second call creates the file first, and processing then goes on to b.
  rar->OnVolumeChange = [&](TRAR*, const QString& name, int mode) {
    events << QStringLiteral("volume %1 %2").arg(QFileInfo(name).fileName()).arg(mode);
    if (++asked == 2) QFile(part2).open(QIODevice::WriteOnly);  // the user found it
    return 1;
  };
  EXPECT_TRUE(rar->Test());
  EXPECT_EQ(events, QStringList({"testing a", "tested a 1", "volume a.part2.rar 0", "volume a.part2.rar 0", "testing b",
                                 "tested b 1"}));
  // Answering 0 ends the operation with the library's open error.
  QFile::remove(part2);
  events.clear();
  rar->OnVolumeChange = [&](TRAR*, const QString&, int) { return 0; };
  EXPECT_FALSE(rar->Test());
  EXPECT_EQ(events, QStringList({"testing a", "tested a 1", "error 15"}));
}

TEST_F(FakeRarTest, StopDuringALongFileEndsThatFileWithoutAnError) {
  script("entry a 150000 0\nentry b 1 0\n");
  recordAll();
  int blocks = 0;
  rar->OnProcessData = [&](TRAR* s, const unsigned char*, int, int64_t) {
    ++blocks;
    s->Stop = true;
    return 1;
  };
  rar->TargetDir = tmp.path();
  // Unlike a Stop set in OnExtracting, a Stop set while data is flowing fails the extraction. File
  // a gets no extracted event, no error is reported, Extract returns false and b is never
  // extracted.
  EXPECT_FALSE(rar->Extract());
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(events, QStringList({"extracting a"}));
  EXPECT_FALSE(rar->Stop);
  EXPECT_FALSE(libraryLog().join('\n').contains("extract b"));
}
