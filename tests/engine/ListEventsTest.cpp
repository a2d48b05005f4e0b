// What List tells its owner: events, the state after a missing file, and
// messages with and without Unattended.
#include "EngineTest.h"

namespace {

using fx::member;

class ListEvents : public EngineTest {};

// After a good listing, a path to a file that does not exist clears the entries but is kept as
// ZipFileName. It fires OnDirUpdate exactly once and gives neither a message nor a box.
TEST_F(ListEvents, MissingFileEmptiesDirectoryKeepsNameAndUpdatesOnce) {
  list(fx::build({member("a")}).bytes);
  ASSERT_EQ(engine.EntryCount(), 1);
  // Cleared so that only the update caused by the missing file is counted.
  dirUpdates = 0;
  const QString missing = dir.filePath(QStringLiteral("nothere.zip"));
  engine.setZipFileName(missing);
  EXPECT_EQ(engine.ZipFileName(), missing);
  EXPECT_EQ(engine.EntryCount(), 0);
  EXPECT_TRUE(engine.DirEntries().empty());
  EXPECT_EQ(dirUpdates, 1);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(prompts.records.empty());
}

// Setting the unchanged path reads the file again, giving the second update. An empty name also
// counts as a change: a third update and no entries.
TEST_F(ListEvents, EmptyAndUnchangedNamesAreReadAgain) {
  const QString path = list(fx::build({member("a")}).bytes);
  engine.setZipFileName(path);
  EXPECT_EQ(dirUpdates, 2);
  EXPECT_EQ(engine.EntryCount(), 1);
  engine.setZipFileName(QString());
  EXPECT_EQ(dirUpdates, 3);
  EXPECT_EQ(engine.EntryCount(), 0);
}

// OnNewName gets a sequence number from 1 in directory order. The handler copies dirUpdates, and 0
// proves every name arrives before the single OnDirUpdate.
TEST_F(ListEvents, NewNameCountsFromOneWithEachEntryAsRead) {
  std::vector<std::pair<int, QString>> seen;
  int updatesWhenNamed = -1;
  engine.OnNewName = [&](TZipEngine* sender, int seq, const ZipDirEntry& e) {
    EXPECT_EQ(sender, &engine);
    seen.emplace_back(seq, e.Name);
    updatesWhenNamed = dirUpdates;
  };
  list(fx::build({member("one"), member("two"), member("three")}).bytes);
  const std::vector<std::pair<int, QString>> expected = {{1, "one"}, {2, "two"}, {3, "three"}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(updatesWhenNamed, 0);  // all names come before OnDirUpdate
  EXPECT_EQ(dirUpdates, 1);
}

// Each ZipDirEntry field must equal its central-header value, including the 6-byte extra field,
// the 6-byte comment and the flag bits.
TEST_F(ListEvents, EntryFieldsCopyTheCentralHeader) {
  fx::Member m = member("x.bin", "payload");
  m.host = 11;
  m.madeBy = 63;
  m.flags = zipformat::FlagEncrypted | zipformat::FlagDataDescriptor;
  m.extra = QByteArray("\x99\x99\x02\x00zz", 6);
  m.comment = "remark";
  fx::Archive a = fx::build({m});
  // Central-header offsets 36 and 38 hold the internal and external attributes, so those values
  // are patched straight into the built bytes.
  fx::put16(a.bytes, a.centralPos[0] + 36, 0x0001);      // internal attributes
  fx::put32(a.bytes, a.centralPos[0] + 38, 0x81A40000);  // external attributes
  list(a.bytes);
  ASSERT_EQ(engine.EntryCount(), 1);
  const ZipDirEntry& e = engine.DirEntries()[0];
  EXPECT_EQ(e.VersionMadeBy, 63);
  EXPECT_EQ(e.HostSystem, 11);
  EXPECT_EQ(e.GeneralFlags, zipformat::FlagEncrypted | zipformat::FlagDataDescriptor);
  EXPECT_EQ(e.DosDateTime, fx::kDosTime);
  EXPECT_EQ(e.Crc, fx::crc32Of("payload"));
  // Both sizes equal the 7 bytes of "payload".
  EXPECT_EQ(e.PackedSize, 7u);
  EXPECT_EQ(e.UnpackedSize, 7u);
  EXPECT_EQ(e.NameLength, 5);
  EXPECT_EQ(e.ExtraLength, 6);
  EXPECT_EQ(e.CommentLength, 6);
  EXPECT_EQ(e.InternalAttributes, 1);
  EXPECT_EQ(e.ExternalAttributes, 0x81A40000u);
  // The only member starts the file, so its local header is at offset 0.
  EXPECT_EQ(e.LocalHeaderOffset, 0u);
  EXPECT_EQ(e.Comment, "remark");
  EXPECT_TRUE(e.IsEncrypted);
}

// boxes is the number of prompt boxes the case expects.
struct ReportCase {
  const char* title;
  bool unattended;
  size_t boxes;
};

// 100 bytes of 'x' hold no end record, so the read fails with code 11036. The text reaches
// OnMessage in both cases, but a Plain box opens only when Unattended is false, and the failure
// empties ZipFileName.
TEST_F(ListEvents, MessagesReachOnMessageAndBoxesOnlyWhenAttended) {
  const QString text = QStringLiteral("This archive is not a valid Zip archive");
  for (const ReportCase& c : {ReportCase{"attended", false, 1}, ReportCase{"unattended", true, 0}}) {
    SCOPED_TRACE(c.title);
    // Records and messages from the previous pass would otherwise change the counts.
    prompts.records.clear();
    messages.clear();
    engine.Unattended = c.unattended;
    list(QByteArray(100, 'x'));
    EXPECT_EQ(messages, QStringList{text});
    ASSERT_EQ(prompts.records.size(), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(prompts.records[0].kind, tovrik::PromptKind::Plain);
      EXPECT_EQ(prompts.records[0].text, text);
    }
    EXPECT_EQ(engine.LastErrorCode(), 11036);
    EXPECT_EQ(engine.LastMessage(), text);
    EXPECT_TRUE(engine.ZipFileName().isEmpty());
  }
}

// With both handlers null, a failing read must still finish and set its error code.
TEST_F(ListEvents, UnassignedEventsAreNotNeeded) {
  engine.OnMessage = nullptr;
  engine.OnDirUpdate = nullptr;
  engine.Unattended = true;
  list(QByteArray(30, 'x'));
  EXPECT_EQ(engine.LastErrorCode(), 11036);
}

// ShowZipMessage takes the text for the code and appends the given suffix. The same string goes to
// LastMessage, the prompt box and OnMessage.
TEST_F(ListEvents, ShowZipMessageAppendsText) {
  engine.ShowZipMessage(10202, QStringLiteral(": disk gone"));
  EXPECT_EQ(engine.LastMessage(), "Unknown error in List() function: disk gone");
  EXPECT_EQ(engine.LastErrorCode(), 10202);
  EXPECT_EQ(prompts.messages(), QStringList{engine.LastMessage()});
  EXPECT_EQ(messages, QStringList{engine.LastMessage()});
}

// The second argument false keeps the error from being displayed: no box opens, yet OnMessage gets
// the text and the code is recorded.
TEST_F(ListEvents, EngineErrorNotForDisplayStillReachesOnMessage) {
  engine.ShowEngineError(EZipEngine(11007, false));
  EXPECT_TRUE(prompts.records.empty());
  EXPECT_EQ(messages, QStringList{"User canceled operation"});
  EXPECT_EQ(engine.LastErrorCode(), 11007);
}

}  // namespace
