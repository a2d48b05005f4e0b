// What the extract command reports after it ran: the members actually
// written, the ones that were not, and an OK that must extract whatever
// events reach the dialog after the click.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QPushButton>
#include <QToolButton>

#include "CommandFixture.h"
#include "ZipCraft.h"
#include "ExtractDialog.h"
#include "TestFiles.h"

using namespace testfiles;

using enginetest::CraftMember;

namespace {

QString writeCrafted(const QString& path, const std::vector<CraftMember>& members) {
  const std::string bytes = enginetest::craftZip(members).bytes;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return path;
}

CraftMember member(const std::string& name, const std::string& data) {
  CraftMember m;
  m.name = name;
  m.data = data;
  return m;
}

QString rarFixture(const QString& name) { return QStringLiteral(TOVRIK_RAR_FIXTURES "/") + name; }

class ExtractCountTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    target = dir.filePath("out");
    QDir().mkpath(target);
  }
  void extractAll() {
    modal.on<TExtract>([this](TExtract* dlg) {
      dlg->SelectFolder(target);
      dlg->BitBtn1Click();
    });
    form->BU_ExtractClick();
  }
  void openRar(const QString& path) {
    prompts.answerFiles({path});
    form->BU_OpenClick();
    prompts.records.clear();
  }
  QString target;
};

}  // namespace

// Each archive holds one good member and one the library cannot write; the
// count is of the members written and the message names the other one.
TEST_F(ExtractCountTest, ZipCountNamesTheMembersNotWritten) {
  struct Case {
    const char* what;
    CraftMember bad;
    bool folderInTheWay;
  };
  CraftMember crc = member("crc.txt", "stored with a wrong CRC");
  crc.statedCrc = 0x12345678;
  CraftMember deflatedCrc = member("sub/deflated.txt", std::string(6000, 'x'));
  deflatedCrc.deflate = true;
  deflatedCrc.statedCrc = 1;
  CraftMember method = member("method.bin", "data");
  method.method = 77;  // no such compression method
  const Case cases[] = {
      {"CRC error, stored", crc, false},
      {"CRC error, deflated in a folder", deflatedCrc, false},
      {"unknown method", method, false},
      {"a folder where the file goes", member("blocked.txt", "blocked"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    if (c.folderInTheWay) QDir().mkpath(target + "/" + QString::fromStdString(c.bad.name));
    open(writeCrafted(dir.filePath("bad.zip"), {member("good.txt", "good"), c.bad}));
    prompts.records.clear();
    extractAll();
    EXPECT_EQ(filesUnder(target), QStringList({"good.txt"}));
    ASSERT_FALSE(prompts.messages().isEmpty());
    // The library's own report of the member comes first, the count last.
    EXPECT_TRUE(prompts.messages().front().startsWith("Error message from DLL: "));
    EXPECT_EQ(prompts.messages().back(),
              "1 file(s) were extracted\n\n1 file(s) were not extracted:\n" + QString::fromStdString(c.bad.name));
    EXPECT_EQ(prompts.records.back().kind, tovrik::PromptKind::Information);
  }
}

// A file kept because the user chose not to overwrite is no failure; many
// failures are named up to a limit.
TEST_F(ExtractCountTest, ZipCountOfKeptAndManyFailures) {
  std::vector<CraftMember> members{member("kept.txt", "archived")};
  for (int i = 0; i < 23; ++i) {
    CraftMember m = member("bad" + std::to_string(i) + ".txt", "x");
    m.statedCrc = 7;
    members.push_back(m);
  }
  QFile existing(target + "/kept.txt");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("mine");
  existing.close();
  open(writeCrafted(dir.filePath("many.zip"), members));
  prompts.records.clear();
  modal.on<TExtract>([this](TExtract* dlg) {
    dlg->SelectFolder(target);
    dlg->RadioGroup2->setItemIndex(0);  // OverWrite Existing: No
    dlg->BitBtn1Click();
  });
  form->BU_ExtractClick();
  QString expected = "0 file(s) were extracted\n\n23 file(s) were not extracted:";
  for (int i = 0; i < 20; ++i) expected += QString("\nbad%1.txt").arg(i);
  expected += "\nand 3 more";
  EXPECT_EQ(prompts.messages().back(), expected);
}

// RAR: a file whose extraction began and failed is not counted.
TEST_F(ExtractCountTest, RarCountIsOfTheFilesWritten) {
  struct Case {
    QStringList blocked;
    QString message;
  } cases[] = {
      {{}, "4 file(s) were extracted"},
      {{"test2.bin"}, "3 file(s) were extracted\n\n1 file(s) were not extracted:\ntest2.bin"},
      {{"test1.bin", "test4.bin"}, "2 file(s) were extracted\n\n2 file(s) were not extracted:\ntest1.bin\ntest4.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    QDir(target).removeRecursively();
    for (const QString& name : c.blocked) QDir().mkpath(target + "/" + name);
    QDir().mkpath(target);
    openRar(rarFixture("rar5_multiple_files.rar"));
    ASSERT_TRUE(form->RarMode);
    extractAll();
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_EQ(prompts.messages().back(), c.message);
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 4 - c.blocked.size());
  }
}

// The new-folder button's input box gives the window back its activation,
// which can arrive after OK was clicked: the dialog still ends with OK and
// the members go into the new folder.
TEST_F(ExtractCountTest, OkAfterTheNewFolderButtonExtracts) {
  const QString zip = makeArchive("one.zip", {{"one.txt", "1"}});
  struct Case {
    const char* what;
    bool rar;
    bool ok;  // false: the close box after the new folder
    QStringList files;
    QStringList messages;
  } cases[] = {
      {"ZIP, OK", false, true, {"one.txt"}, {"1 file(s) were extracted"}},
      {"RAR, OK", true, true, {"test1.bin", "test2.bin", "test3.bin", "test4.bin"}, {"4 file(s) were extracted"}},
      {"ZIP, close box", false, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    if (c.rar) openRar(rarFixture("rar5_multiple_files.rar"));
    else open(zip);
    prompts.records.clear();
    modal.on<TExtract>([&](TExtract* dlg) {
      dlg->SelectFolder(target);
      prompts.answerText("made");
      dlg->bu_NewDir->click();
      if (c.ok) dlg->BitBtn1->click();
      else dlg->reject();
      QEvent activate(QEvent::WindowActivate);
      QCoreApplication::sendEvent(dlg, &activate);
    });
    form->BU_ExtractClick();
    EXPECT_EQ(filesUnder(target + "/made"), c.files);
    QStringList messages = prompts.messages();
    EXPECT_EQ(messages, c.messages);
  }
}
