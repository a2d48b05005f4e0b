// The callback, code by code, played by a stand-in library during Extract.
#include <QCoreApplication>
#include <QTimer>
#include <cstring>
#include <stdexcept>

#include "OpsFixture.h"
#include "ZipEngineMessages.h"

namespace {

using enginelib::Kind;

// The record starts zeroed and strncpy copies at most one byte less than Text holds, so Text
// always ends in a zero byte, even for long input.
EngineCallbackInfo step(int code, int32_t error, uint32_t size, const char* text = "") {
  EngineCallbackInfo info{};
  info.ActionCode = code;
  info.ErrorCode = error;
  // The unsigned size is stored in a signed field, so 0xFFFFFFFF is kept as the bit pattern of -1;
  // the progress test expects the component to read it back as 4294967295.
  info.Size = int32_t(size);
  std::strncpy(info.Text, text, sizeof info.Text - 1);
  return info;
}

class CallbackTest : public OpsFixture {
 protected:
  // Plays the steps during one Extract and returns the component's answers.
  std::vector<recorder::CallbackResult> play(std::vector<EngineCallbackInfo> steps) {
    recorder::State& lib = unzipLib(QStringLiteral("160"));
    lib.script = std::move(steps);
    // Extract needs an archive name; the empty archive is set on the first play only, and later
    // plays in the same test reuse it.
    if (engine.ZipFileName().isEmpty()) engine.setZipFileName(emptyArchive());
    messages.clear();
    engine.Extract();
    return lib.results;
  }
  // Keeps only the password dialogs, each as "caption|text" in the order shown, so tests can
  // compare both how many dialogs appeared and which prompts they used.
  QStringList passwordPrompts() const {
    QStringList out;
    for (const auto& r : prompts.records)
      if (r.call == tovrik::ScriptedPrompts::Call::Password) out << r.caption + u'|' + r.text;
    return out;
  }
};

struct Progress {
  ProgressType type;
  QString name;
  int64_t size;
  bool operator==(const Progress&) const = default;
};

// Traced: code 0 gives no event and its text is unused; 5 gives the file count 3; 6 gives the
// total size read as unsigned; 1 gives a file start with trailing whitespace trimmed; 2 gives
// bytes; 3 gives batch end with size 0 and no name. Every step returns 0, so the library goes on.
TEST_F(CallbackTest, ProgressCodesBecomeProgressEvents) {
  std::vector<Progress> got;
  engine.OnProgress = [&](TZipEngine*, ProgressType t, const QString& n, int64_t s) { got.push_back({t, n, s}); };
  const auto results = play({step(0, 0, 5, "ignored"), step(5, 0, 3), step(6, 0, 0xFFFFFFFFu),
                             step(1, 0, 1234, "dir/name.txt \r\n\t"), step(2, 0, 512, "x"), step(3, 0, 99, "y")});
  const std::vector<Progress> want = {{ProgFileCount, {}, 3},
                                      {ProgTotalSize, {}, 4294967295LL},
                                      {ProgFileBegin, QStringLiteral("dir/name.txt"), 1234},
                                      {ProgBytes, {}, 512},
                                      {ProgBatchEnd, {}, 0}};
  EXPECT_EQ(got, want);
  ASSERT_EQ(results.size(), 6u);
  for (const auto& r : results) EXPECT_EQ(r.returned, 0);
}

// Code 4 is a library message. Trailing whitespace is trimmed, the message handler gets the full
// code 0x1207, and LastErrorCode keeps only the low byte, 0x07.
TEST_F(CallbackTest, LibraryMessagesPassUnchangedWithTheirCode) {
  std::vector<int> gotCodes;
  engine.setPassword(QStringLiteral("pw"));  // no unattended warning
  play({step(4, 0x1207, 0, "Write error  \n")});
  EXPECT_EQ(messages, QStringList{QStringLiteral("Write error")});
  EXPECT_EQ(codes.back(), 0x1207);
  EXPECT_EQ(engine.LastMessage(), QStringLiteral("Write error"));
  EXPECT_EQ(engine.LastErrorCode(), 0x07);
  EXPECT_TRUE(prompts.messages().isEmpty());  // the component shows none of them
  play({step(4, 0, 0, "just news")});
  EXPECT_EQ(engine.LastMessage(), QStringLiteral("just news"));
  EXPECT_EQ(engine.LastErrorCode(), 0x07);  // a zero code leaves it
}

// Code 7 asks for a new name. Without a handler, or when the handler leaves changed false, the
// record comes back as sent: code 7 and "old.txt " with its space. A change turns the code into 8
// and replaces the text.
TEST_F(CallbackTest, NewNameIsWrittenBackOnlyWhenChanged) {
  struct Case {
    bool handler, change;
    int code;
    const char* text;
  };
  const Case cases[] = {{false, false, 7, "old.txt "}, {true, false, 7, "old.txt "}, {true, true, 8, "renamed.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.handler << c.change);
    QString seen;
    engine.OnSetNewName = nullptr;
    if (c.handler)
      engine.OnSetNewName = [&](TZipEngine*, QString& name, bool& changed) {
        seen = name;
        EXPECT_FALSE(changed);
        if (c.change) {
          name = QStringLiteral("renamed.txt");
          changed = true;
        }
      };
    const auto r = play({step(7, 0, 0, "old.txt ")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].after.ActionCode, c.code);
    EXPECT_STREQ(r[0].after.Text, c.text);
    if (c.handler) {
      EXPECT_EQ(seen, QStringLiteral("old.txt "));  // the raw text
    }
  }
}

// Code 8 with error 1 asks for a password for adding. Two dialogs must give equal text, compared
// with case. On a match the record returns error 1, size 15 and the text. A case mismatch shows a
// message. A cancel or an empty second answer returns error 0 silently. The stored password is
// never changed.
TEST_F(CallbackTest, PasswordForAddingAsksTwiceAndComparesExactly) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, QString>> answers;  // accepted, text
    int dialogs;
    int32_t error;
    uint32_t size;
    const char* text;
    bool mismatch;
  };
  const Case cases[] = {
      {"equal", {{true, "Se cret"}, {true, "Se cret"}}, 2, 1, 15, "Se cret", false},
      {"case differs", {{true, "abc"}, {true, "ABC"}}, 2, 0, 0, "", true},
      {"first cancelled", {{false, ""}}, 1, 0, 0, "", false},
      {"second empty", {{true, "abc"}, {true, ""}}, 2, 0, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.records.clear();
    for (const auto& [ok, text] : c.answers) ok ? (void)prompts.answerText(text) : (void)prompts.answerCancel();
    engine.setPassword(QStringLiteral("unchanged"));
    const auto r = play({step(8, 1, 40, "member.txt")});
    ASSERT_EQ(r.size(), 1u);
    const QString caption = zipmsg::text(zipmsg::PasswordCaption);
    QStringList want = {caption + u'|' + zipmsg::text(zipmsg::PasswordPrompt),
                        caption + u'|' + zipmsg::text(zipmsg::PasswordConfirmPrompt)};
    EXPECT_EQ(passwordPrompts(), want.mid(0, c.dialogs));
    EXPECT_EQ(r[0].after.ErrorCode, c.error);
    EXPECT_EQ(uint32_t(r[0].after.Size), c.size);
    if (c.error) {
      EXPECT_STREQ(r[0].after.Text, c.text);
    }
    EXPECT_EQ(prompts.messages().contains(QStringLiteral("Error - passwords do NOT match\nPassword ignored")),
              c.mismatch);
    EXPECT_EQ(engine.Password(), QStringLiteral("unchanged"));
  }
}

// With error 0 the request is for extracting: one dialog, the answer goes back with error 1, and
// the size 2 passes through unchanged.
TEST_F(CallbackTest, PasswordForExtractingAsksOnce) {
  prompts.answerText(QStringLiteral("pw"));
  engine.setPassword(QStringLiteral("x"));
  const auto r = play({step(8, 0, 2, "m")});
  EXPECT_EQ(passwordPrompts().size(), 1);
  EXPECT_EQ(r[0].after.ErrorCode, 1);
  EXPECT_EQ(r[0].after.Size, 2);
  EXPECT_STREQ(r[0].after.Text, "pw");
}

// Unattended, no dialog is shown. The report names which kind of password was missing, and both
// error and size come back as 0. The reports reach the message handler, not a message box.
TEST_F(CallbackTest, UnattendedPasswordRequestsReportAndGiveNothing) {
  engine.Unattended = true;
  engine.setPassword(QStringLiteral("x"));
  for (int forAdding : {1, 0}) {
    const auto r = play({step(8, forAdding, 3, "m")});
    EXPECT_TRUE(passwordPrompts().isEmpty());
    EXPECT_EQ(messages.last(), forAdding ? QStringLiteral("Error - no add password given")
                                         : QStringLiteral("Error - no extract password given"));
    EXPECT_EQ(r[0].after.ErrorCode, 0);
    EXPECT_EQ(r[0].after.Size, 0);
  }
  EXPECT_TRUE(prompts.messages().isEmpty());
}

// The handler takes the dialog's place. It gets an empty password, the trimmed file name and the
// incoming Size as its repeat count (7). Its repeat answer becomes Size: 40 comes back as 15,
// while 4 and 1 are unchanged. An empty answer is refused, 80 characters fit and 81 are refused.
TEST_F(CallbackTest, PasswordHandlerAnswersInsteadOfTheDialog) {
  struct Case {
    QString answer;
    unsigned repeatOut;
    int32_t error;
    uint32_t size;
    std::string text;
  };
  const Case cases[] = {{QStringLiteral("h"), 40, 1, 15, "h"},
                        {QStringLiteral("h"), 4, 1, 4, "h"},
                        {QString(), 9, 0, 0, ""},
                        {QString(80, u'p'), 1, 1, 1, std::string(80, 'p')},
                        // Longer than the record holds: refused, never cut.
                        {QString(81, u'p'), 1, 0, 0, ""}};
  for (const Case& c : cases) {
    QString forFile;
    unsigned repeatIn = 0;
    engine.OnPasswordError = [&](TZipEngine*, QString& pw, const QString& file, unsigned& repeat) {
      EXPECT_TRUE(pw.isEmpty());
      forFile = file;
      repeatIn = repeat;
      pw = c.answer;
      repeat = c.repeatOut;
    };
    const auto r = play({step(8, 1, 7, "dir/a.txt ")});
    EXPECT_EQ(forFile, QStringLiteral("dir/a.txt"));
    EXPECT_EQ(repeatIn, 7u);
    EXPECT_EQ(r[0].after.ErrorCode, c.error);
    EXPECT_EQ(uint32_t(r[0].after.Size), c.size);
    if (c.error) {
      EXPECT_EQ(std::string(r[0].after.Text), c.text);
    }
    EXPECT_TRUE(passwordPrompts().isEmpty());
    EXPECT_TRUE(engine.Password().isEmpty());
  }
}

// Code 9 reports a CRC error, with the found CRC in ErrorCode and the expected one in Size. Code
// 10 asks whether to overwrite. Without handlers, the CRC answer is 2 and the overwrite record is
// left as sent.
TEST_F(CallbackTest, CrcErrorOverwriteAndSkip) {
  engine.setPassword(QStringLiteral("x"));
  // No handlers: CRC answer 2, overwrite untouched.
  auto r = play({step(9, int32_t(0xDEADBEEF), 0x12345678, "f"), step(10, 1, 1, "f")});
  EXPECT_EQ(r[0].after.ErrorCode, 2);
  EXPECT_EQ(r[1].after.Size, 1);
  EXPECT_EQ(r[1].after.ErrorCode, 1);

  uint32_t found = 0, expected = 0;
  bool keep = false;
  engine.OnCRC32Error = [&](TZipEngine*, const QString&, uint32_t f, uint32_t e, bool& doExtract) {
    found = f;
    expected = e;
    EXPECT_TRUE(doExtract);
    doExtract = keep;
  };
  std::vector<std::pair<bool, bool>> overwriteSeen;
  bool overwrite = false;
  engine.OnExtractOverwrite = [&](TZipEngine*, const QString&, bool older, bool& doOverwrite) {
    overwriteSeen.push_back({older, doOverwrite});
    doOverwrite = overwrite;
  };
  QString skippedName;
  int skipType = -1, extError = -1;
  engine.OnExtractSkipped = [&](TZipEngine*, const QString& n, UnZipSkipTypes t, int e) {
    skippedName = n;
    skipType = t;
    extError = e;
  };
  // The handler's false answer turns the CRC result into 0. Overwrite sizes 0x201 and 0x100 reach
  // the handler as (true, true) and (false, false), and a refusal returns Size 0. Code 11 reports
  // a skip: the name is trimmed, 0x304 arrives as skip type 4 and ErrorCode 14 as the error.
  r = play({step(9, int32_t(0xDEADBEEF), 0x12345678, "f"), step(10, 3, 0x201, "f"), step(11, 14, 0x304, "../evil ")});
  EXPECT_EQ(found, 0xDEADBEEFu);
  EXPECT_EQ(expected, 0x12345678u);
  EXPECT_EQ(r[0].after.ErrorCode, 0);
  EXPECT_EQ(overwriteSeen, (std::vector<std::pair<bool, bool>>{{true, true}}));  // low byte 1
  EXPECT_EQ(r[1].after.Size, 0);
  EXPECT_EQ(skippedName, QStringLiteral("../evil"));
  EXPECT_EQ(skipType, 4);
  EXPECT_EQ(extError, 14);

  keep = overwrite = true;
  r = play({step(9, 1, 2, "f"), step(10, 0, 0x100, "f")});
  EXPECT_EQ(r[0].after.ErrorCode, 1);
  EXPECT_EQ(r[1].after.Size, 1);
  EXPECT_EQ(overwriteSeen.back(), std::make_pair(false, false));  // low byte 0
}

// Cancel set inside the ProgBytes handler makes that same callback return -1, so the third step is
// never played; Cancel is false again after Extract.
TEST_F(CallbackTest, CancelStopsTheLibraryAndIsClearedAfterwards) {
  engine.setPassword(QStringLiteral("x"));
  engine.OnProgress = [&](TZipEngine* e, ProgressType t, const QString&, int64_t) {
    if (t == ProgBytes) e->Cancel = true;
  };
  const auto r = play({step(1, 0, 10, "a"), step(2, 0, 5), step(2, 0, 5)});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].returned, 0);
  EXPECT_EQ(r[1].returned, -1);
  EXPECT_FALSE(engine.Cancel);
  // Set beforehand: cleared when the operation starts.
  engine.OnProgress = nullptr;
  engine.Cancel = true;
  EXPECT_EQ(play({step(2, 0, 5)})[0].returned, 0);
}

// The application object lets the zero-delay timer fire while events are processed during the
// first callback. That callback still returns 0, and the second one sees Cancel and returns -1.
TEST_F(CallbackTest, CancelArrivingWhileEventsAreProcessedCountsAtTheNextCallback) {
  int argc = 1;
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  engine.setPassword(QStringLiteral("x"));
  QTimer::singleShot(0, [this] { engine.Cancel = true; });
  const auto r = play({step(2, 0, 1), step(2, 0, 1), step(2, 0, 1)});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].returned, 0);
  EXPECT_EQ(r[1].returned, -1);
}

// An exception thrown by a handler makes that callback return -1 and ends the run. The fixed fatal
// message is reported, and UnzipBusy is false afterwards.
TEST_F(CallbackTest, HandlerFailureStopsTheLibraryAndIsReported) {
  engine.setPassword(QStringLiteral("x"));
  engine.OnProgress = [](TZipEngine*, ProgressType, const QString&, int64_t) { throw std::runtime_error("boom"); };
  const auto r = play({step(1, 0, 1, "a"), step(2, 0, 1)});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].returned, -1);
  EXPECT_EQ(messages.last(), QStringLiteral("Fatal Error in UnzEng.DLL: abort exception"));
  EXPECT_FALSE(engine.UnzipBusy());
}

}  // namespace
