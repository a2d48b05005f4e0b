// The window's self-extracting command and the rebuild when the window leaves
// a changed self-extracting archive.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <random>

#include "TestFiles.h"

#include "CommandFixture.h"
#include "MakeSfxDialog.h"
#include "SfxHeader.h"

namespace {

using namespace testfiles;

// The header texts of a self-extractor file, as the stub would read them.
struct HeaderSeen {
  bool found = false;
  QString caption, dir, command;
  unsigned flags = 0;
};
HeaderSeen headerOf(const QString& exe, int64_t zipStart) {
  const QByteArray b = readFile(exe);
  HeaderSeen seen;
  const int64_t n = std::min<int64_t>(zipStart, SFXH_MAX_SIZE);
  SfxHeader h;
  const auto* front = reinterpret_cast<const unsigned char*>(b.constData() + zipStart - n);
  if (sfxh_find(front, size_t(n), &h) < 0) return seen;
  auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(h.text[i]), qsizetype(h.len[i])); };
  seen = {true, text(SFXH_CAPTION), text(SFXH_DIR), text(SFXH_CMDLINE), h.flags};
  return seen;
}

// Overwrites the header in front of the ZIP data: the stub stays, the
// header cannot be found.
void spoilHeader(const QString& exe, int64_t zipStart) {
  QFile f(exe);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const int64_t stub = QFileInfo(QStringLiteral(TOVRIK_BIN_DIR "/tvrksx.bin")).size();
  ASSERT_GT(zipStart, stub);
  ASSERT_TRUE(f.seek(stub));
  f.write(QByteArray(int(zipStart - stub), 'J'));
}

}  // namespace

class SfxWindowTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("xdg")));
    QDir().mkpath(path("xdg"));
    QFile::copy(QStringLiteral(TOVRIK_BIN_DIR "/tvrksx.bin"), path("tvrksx.bin"));
    QFile::copy(QStringLiteral(TOVRIK_BIN_DIR "/tovra.dat"), path("tovra.dat"));
    form->ZipEngine1->SFXPath = path("tvrksx.bin");
  }
  void TearDown() override {
    qunsetenv("XDG_DATA_HOME");
    CommandTest::TearDown();
  }
  QString caption() const { return form->MakeSelfExtractedfile1->text(); }
  // Answers the dialog by running fn on it; counts how often it was shown.
  void onDialog(std::function<void(TMakeSFX*)> fn) {
    modal.on<TMakeSFX>([this, fn](TMakeSFX* d) {
      ++dialogs;
      fn(d);
    });
  }
  int dialogs = 0;
};

TEST_F(SfxWindowTest, EmptyArchiveIsRefused) {
  QByteArray end(22, '\0');
  end[0] = 'P', end[1] = 'K', end[2] = 5, end[3] = 6;
  QFile f(path("empty.zip"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(end);
  f.close();
  open(path("empty.zip"));
  onDialog([](TMakeSFX* d) { d->bu_Ok->click(); });
  form->MakeSelfExtractedfile1Click();
  EXPECT_EQ(prompts.messages(), QStringList{"The Archive must contain atleast one file!"});
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(QFile::exists(path("empty.exe")));
}

// data.ZIP with the dialog's defaults becomes data.exe, data.ZIP goes to the
// trash; the command again goes back without a dialog.
TEST_F(SfxWindowTest, ToExeWithDefaultsAndBack) {
  const QString zip = makeArchive("data.ZIP", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
  const QByteArray original = readFile(zip);
  open(zip);
  form->SetSfxCaption(zip);
  EXPECT_EQ(caption(), "&Make Self Extracting file");
  onDialog([](TMakeSFX* d) {
    EXPECT_TRUE(d->windowTitle().endsWith("/data.ZIP")) << d->windowTitle().toStdString();
    EXPECT_EQ(d->CaptionEdit->text(), "Self-extracting Archive");
    EXPECT_EQ(d->DirectoryEdit->text(), "~/");
    EXPECT_EQ(d->CommandEdit->text(), "");
    EXPECT_EQ(d->DfltOverWriteGrp->ItemIndex(), 0);
    EXPECT_FALSE(d->FileListCB->isChecked() || d->HideOverwriteCB->isChecked() || d->CmdLineCB->isChecked());
    d->bu_Ok->click();
  });
  form->MakeSelfExtractedfile1Click();
  const QString exe = path("data.exe");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(prompts.messages(), QStringList{"Successfully built: " + exe});
  EXPECT_FALSE(QFile::exists(zip));
  EXPECT_TRUE(QFile::exists(path("xdg/Trash/files/data.ZIP")));
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), exe);
  EXPECT_EQ(memberNames(), (QStringList{"a.txt", "sub/b.txt"}));
  EXPECT_EQ(caption(), "Create &ZIP file");
  EXPECT_EQ(form->MakeEXEfile1->text(), "Create &ZIP file");
  const HeaderSeen h = headerOf(exe, form->ZipEngine1->ZipStartOffset());
  ASSERT_TRUE(h.found);
  EXPECT_EQ(h.caption, "Self-extracting Archive");
  EXPECT_EQ(h.dir, "~/");
  EXPECT_EQ(h.command, "");
  EXPECT_EQ(h.flags, unsigned(SFXH_NO_CHECK_SIZE));  // ask before overwriting, nothing else

  prompts.records.clear();
  form->MakeSelfExtractedfile1Click();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(prompts.messages(), QStringList{"Successfully built: " + path("data.zip")});
  EXPECT_EQ(readFile(path("data.zip")), original);
  EXPECT_FALSE(QFile::exists(exe));
  EXPECT_EQ(caption(), "&Make Self Extracting file");
}

TEST_F(SfxWindowTest, CloseConvertsNothing) {
  const QString zip = makeArchive("c.zip", {{"a.txt", "alpha"}});
  open(zip);
  onDialog([](TMakeSFX* d) { d->bu_Close->click(); });
  form->MakeSelfExtractedfile1Click();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(form->SFXDialogConfirmed);
  EXPECT_EQ(prompts.messages(), QStringList{});
  EXPECT_FALSE(QFile::exists(path("c.exe")));
}

TEST_F(SfxWindowTest, MissingStub) {
  QFile::remove(path("tvrksx.bin"));
  open(makeArchive("m.zip", {{"a.txt", "alpha"}}));
  onDialog([](TMakeSFX* d) { d->bu_Ok->click(); });
  form->MakeSelfExtractedfile1Click();
  EXPECT_EQ(prompts.messages(), QStringList{"Error: Can't find TVRKSX.BIN"});
  EXPECT_EQ(dialogs, 0);
}

// A missing icon file keeps the icon as it was; a file that is no icon keeps
// the dialog open.
TEST_F(SfxWindowTest, IconFiles) {
  const QString zip = makeArchive("i.zip", {{"a.txt", "alpha"}});
  open(zip);
  QFile bad(path("bad.ico"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not an icon");
  bad.close();
  onDialog([&](TMakeSFX* d) {
    d->ed_IconName->setText(path("bad.ico"));
    d->bu_Ok->click();
    EXPECT_FALSE(form->SFXDialogConfirmed);
    EXPECT_EQ(prompts.messages(), QStringList{"Couldn't load icon\n" + path("bad.ico") + " is not an icon file."});
    d->ed_IconName->setText(path("missing.ico"));
    d->bu_Ok->click();
  });
  form->MakeSelfExtractedfile1Click();
  EXPECT_TRUE(form->ZipEngine1->SFXIcon.isEmpty());
  ASSERT_TRUE(QFile::exists(path("i.exe")));
  // The stub's own icon stays.
  const QByteArray stub = readFile(path("tvrksx.bin"));
  EXPECT_EQ(readFile(path("i.exe")).left(stub.size()), stub);
}

// An icon the conversion cannot use: the error says why, and the archive
// stays as it was.
TEST_F(SfxWindowTest, IconErrorsSayWhy) {
  // An icon file of one 16-colour image of side x side pixels.
  auto iconFile = [](int side) {
    const int image = 40 + 64 + side * side / 2 + side * side / 8;
    QByteArray b(22 + image, '\0');
    auto put16 = [&](int at, int v) { b[at] = char(v), b[at + 1] = char(v >> 8); };
    auto put32 = [&](int at, int v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    put16(2, 1);
    put16(4, 1);
    b[6] = char(side);
    b[7] = char(side);
    b[8] = 16;
    put16(10, 1);
    put16(12, 4);
    put32(14, image);
    put32(18, 22);
    return b;
  };
  struct Case {
    const char* title;
    QByteArray icon;
    bool stubWithoutIcon;
    QString says;
  } cases[] = {
      {"48 x 48", iconFile(48), false, "Error while creating .EXE file\nThe icon has no 32 x 32 image in 16 colours."},
      {"a stub without an icon", iconFile(32), true,
       "Error while creating .EXE file\nThe stub has no icon image to replace."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const QString zip = makeArchive("icon.zip", {{"a.txt", "alpha"}});
    const QByteArray before = readFile(zip);
    if (c.stubWithoutIcon) {
      QFile stub(path("tvrksx.bin"));
      ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
      stub.write(QByteArray(4096, 'S'));
    }
    QFile ico(path("bad.ico"));
    ASSERT_TRUE(ico.open(QIODevice::WriteOnly));
    ico.write(c.icon);
    ico.close();
    open(zip);
    prompts.records.clear();
    onDialog([&](TMakeSFX* d) {
      d->ed_IconName->setText(path("bad.ico"));
      d->bu_Ok->click();
    });
    form->MakeSelfExtractedfile1Click();
    EXPECT_EQ(prompts.messages(), QStringList{c.says});
    EXPECT_EQ(readFile(zip), before);
    EXPECT_FALSE(QFile::exists(path("icon.exe")));
    form->ZipEngine1->SFXIcon.clear();
  }
}

// Leaving a changed self-extracting archive rewrites it with its own stub and
// header (caption, folder, command line, options, icon); a stop during the
// copy leaves the file as it was.
TEST_F(SfxWindowTest, ChangedExeRebuiltWhenAnotherArchiveOpens) {
  QByteArray big(2 * 1024 * 1024, '\0');
  std::mt19937 rng(3);
  for (char& c : big) c = char(rng());
  const QString zip = makeArchive("u.zip", {{"a.txt", "alpha"}, {"big.bin", big}});
  open(zip);
  form->ZipEngine1->SFXCaption = "Made before";
  form->ZipEngine1->SFXDefaultDir = "~/made";
  form->ZipEngine1->SFXCommandLine = "><setup.sh";
  form->ZipEngine1->SFXOverWriteMode = OvrAlways;
  ASSERT_EQ(form->ZipEngine1->ZipToSFX(), 0);
  const QString exe = path("u.exe");
  const QString other = makeArchive("other.zip", {{"o.txt", "other"}});

  // Stopped: the status bar's cancel button during the copy.
  form->ArchiveChanged = true;
  const QByteArray before = readFile(exe);
  QTimer::singleShot(0, form->CancelBut, [this] {
    EXPECT_TRUE(form->CancelBut->isVisible() || form->CancelBut->isVisibleTo(form.get()));
    form->CancelBut->click();
  });
  prompts.answerFiles({other});
  form->BU_OpenClick();
  EXPECT_EQ(prompts.messages(), QStringList{"Update EXE file aborted by user"});
  EXPECT_EQ(readFile(exe), before);
  EXPECT_EQ(form->ZipEngine1->ZipFileName(), other);
  EXPECT_EQ(form->CancelButTag, 0);

  // Done: back to the exe, changed, and away again.
  prompts.records.clear();
  open(exe);
  form->ArchiveChanged = true;
  prompts.answerFiles({other});
  form->BU_OpenClick();
  EXPECT_EQ(prompts.messages(), QStringList{});
  EXPECT_EQ(readFile(exe), before);
  QProcess unzip;
  unzip.start("unzip", {"-tq", exe});
  unzip.waitForFinished();
  EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
  QProcess self;
  self.start(exe, {"-t"});
  self.waitForFinished();
  EXPECT_EQ(self.exitCode(), 0) << self.readAll().toStdString();
  // The archive's own header, not tovra.dat's defaults.
  TZipEngine check;
  check.Unattended = true;
  check.setZipFileName(exe);
  const HeaderSeen h = headerOf(exe, check.ZipStartOffset());
  ASSERT_TRUE(h.found);
  EXPECT_EQ(h.caption, "Made before");
  EXPECT_EQ(h.dir, "~/made");
  EXPECT_EQ(h.command, "><setup.sh");
  EXPECT_TRUE(h.flags & SFXH_OVR_ALWAYS);
  EXPECT_FALSE(form->ArchiveChanged);
}

// An ".exe" whose stub and header cannot be read (ZIP data behind bytes
// that hold no header) gets tovra.dat in front, and the user is told; with
// tovra.dat missing too, a warning and the archive stays as it was.
TEST_F(SfxWindowTest, UnreadableHeaderRebuiltBehindTheImageWithANotice) {
  open(makeArchive("j.zip", {{"a.txt", "alpha"}}));
  ASSERT_EQ(form->ZipEngine1->ZipToSFX(), 0);
  const QString exe = path("j.exe");
  spoilHeader(exe, form->ZipEngine1->ZipStartOffset());
  open(exe);
  ASSERT_GT(form->ZipEngine1->ZipStartOffset(), 0);
  form->ArchiveChanged = true;
  form->LeaveArchive();
  EXPECT_EQ(prompts.messages(),
            QStringList{"The self-extracting settings of " + exe +
                        " could not be read: it was rebuilt with the default header (caption, folder, command line, "
                        "message and icon)."});
  const QByteArray image = readFile(path("tovra.dat"));
  EXPECT_EQ(readFile(exe).left(image.size()), image);
  TZipEngine check;
  check.Unattended = true;
  check.setZipFileName(exe);
  EXPECT_EQ(check.ZipStartOffset(), image.size());
  EXPECT_EQ(headerOf(exe, check.ZipStartOffset()).caption, "Self-extracting Archive");
}

TEST_F(SfxWindowTest, MissingImageWarnsAndLeavesTheArchive) {
  open(makeArchive("w.zip", {{"a.txt", "alpha"}}));
  ASSERT_EQ(form->ZipEngine1->ZipToSFX(), 0);
  const QString wexe = path("w.exe");
  spoilHeader(wexe, form->ZipEngine1->ZipStartOffset());
  open(wexe);
  const QByteArray before = readFile(path("w.exe"));
  QFile::remove(path("tovra.dat"));
  form->ArchiveChanged = true;
  form->LeaveArchive();
  EXPECT_EQ(prompts.messages(), QStringList{"Couldn't read Tovrik SelfExtract Information!\nPlease reinstall Tovrik!"});
  EXPECT_EQ(readFile(path("w.exe")), before);
  // Unchanged archives are not touched at all.
  prompts.records.clear();
  form->LeaveArchive();
  EXPECT_EQ(prompts.messages(), QStringList{});
}
