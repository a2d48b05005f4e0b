// The engine's self-extracting conversions: the header in both forms, the
// stub search, the icon, the failures, the round trip back to the same bytes,
// the empty shell and the rebuild behind a new stub image.
#include <sys/stat.h>

#include "SfxFixture.h"
#include "SfxHeader.h"
#include "SfxIcon.h"

namespace {

QByteArray sampleZip() {
  return fx::build({fx::member("a.txt", "alpha"), fx::member("dir/b.txt", QByteArray(3000, 'b'))}, "the comment").bytes;
}

// A Windows program reduced to what the icon search reads: the DOS and PE
// signatures, one ".rsrc" section and a resource tree type 3 / name 1 /
// language 0x409 whose data entry is a 744-byte image.
QByteArray peStub(bool withIcon) {
  QByteArray b(0x200 + 0x60 + 744, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  fx::put32(b, 60, 64);
  b.replace(64, 4, QByteArray("PE\0\0", 4));
  fx::put16(b, 64 + 6, 1);         // sections
  fx::put32(b, 64 + 136, 0x1000);  // resource directory
  const int sec = 64 + 248;
  b.replace(sec, 8, QByteArray(".rsrc\0\0\0", 8));
  fx::put32(b, sec + 12, 0x1000);      // virtual address
  fx::put32(b, sec + 16, 0x60 + 744);  // raw size
  fx::put32(b, sec + 20, 0x200);       // raw position
  const int r = 0x200;
  auto dirWithOne = [&](int at, uint32_t id, uint32_t target) {
    fx::put16(b, at + 14, 1);
    fx::put32(b, at + 16, id);
    fx::put32(b, at + 20, target);
  };
  dirWithOne(r, withIcon ? 3 : 14, 0x80000000u | 0x18);
  dirWithOne(r + 0x18, 1, 0x80000000u | 0x30);
  dirWithOne(r + 0x30, 0x409, 0x48);
  fx::put32(b, r + 0x48, 0x1000 + 0x60);
  fx::put32(b, r + 0x4C, 744);
  for (int i = 0; i < 744; ++i) b[r + 0x60 + i] = char(0x11);
  return b;
}

// An icon file with one image of the given size and 16 colours.
QByteArray iconFile(int side) {
  const int image = 40 + 64 + side * side / 2 + side * side / 8;
  QByteArray b(22 + image, '\0');
  fx::put16(b, 2, 1);
  fx::put16(b, 4, 1);
  b[6] = char(side);
  b[7] = char(side);
  b[8] = 16;
  fx::put16(b, 10, 1);
  fx::put16(b, 12, 4);
  fx::put32(b, 14, uint32_t(image));
  fx::put32(b, 18, 22);
  for (int i = 22; i < b.size(); ++i) b[i] = char(0x5A);
  return b;
}

}  // namespace

// The header as written, for a table of texts and options; every case also
// converts back and reads the same properties.
TEST_F(SfxTest, HeaderLayoutAndRoundTrip) {
  struct Case {
    const char* what;
    QString caption, dir, command, message;
    SFXOpts options;
    OvrOpts mode;
    int headerSize;
    uint8_t flags;
  };
  const QString c255(255, u'c');
  const std::vector<Case> cases = {
      {"all empty", "", "", "", "", SFXOpts{}, OvrConfirm, 12, 0x20},
      {"one-character caption", "X", "", "", "", SFXOpts{}, OvrConfirm, 16, 0x20},
      {"every flag", "Cap", "~/x", "ls|-l", "Hi",
       SFXOpts{SFXAskCmdLine, SFXAskFiles, SFXAutoRun, SFXHideOverWriteBox, SFXCheckSize, SFXNoSuccessMsg}, OvrAlways,
       28, 0x01 | 0x02 | 0x04 | 0x08 | 0x40 | 0x80},
      {"never overwrite", "a", "b", "c", "d", SFXOpts{SFXCheckSize}, OvrNever, 16, 0x10},
      {"255 characters", c255, "", "", "", SFXOpts{}, OvrConfirm, 268, 0x20},
      {"UTF-8 texts", QString::fromUtf8("Grüße"), QString::fromUtf8("~/Ablage/ä"), "", "", SFXOpts{}, OvrConfirm, 32,
       0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray zip = sampleZip();
    const QString zipPath = list(zip, "data.zip");
    engine.SFXPath = fakeStub();
    engine.SFXCaption = c.caption;
    engine.SFXDefaultDir = c.dir;
    engine.SFXCommandLine = c.command;
    engine.SFXMessage = c.message;
    engine.SFXOptions = c.options;
    engine.SFXOverWriteMode = c.mode;
    ASSERT_EQ(engine.ZipToSFX(), 0) << messages.join('\n').toStdString();
    const QString exe = path("data.exe");
    EXPECT_EQ(engine.ZipFileName(), exe);
    EXPECT_FALSE(QFile::exists(zipPath));
    EXPECT_EQ(engine.ZipStartOffset(), 100 + c.headerSize);
    EXPECT_FALSE(engine.StructureError());
    EXPECT_EQ(engine.EntryCount(), 2);

    const QByteArray exeBytes = readFile(exe);
    const QByteArray h = exeBytes.mid(100, c.headerSize);
    EXPECT_EQ(h.left(3), "MPV");
    EXPECT_EQ(uint8_t(h[3]), c.flags);
    EXPECT_EQ(h[4], 0);
    EXPECT_EQ(h[5], 1);
    EXPECT_EQ(zipformat::get16(reinterpret_cast<const unsigned char*>(h.constData()) + 6), c.headerSize);
    const QByteArray cap = c.caption.toUtf8();
    EXPECT_EQ(uint8_t(h[8]), cap.size());
    EXPECT_EQ(h.mid(9, cap.size()), cap);
    const int used = 12 + cap.size() + c.dir.toUtf8().size() + c.command.toUtf8().size() + c.message.toUtf8().size();
    EXPECT_EQ(h.mid(used), QByteArray(c.headerSize - used, '\0'));
    EXPECT_EQ(exeBytes.size(), 100 + c.headerSize + zip.size());

    // Back: other values first, so that the read-back shows.
    engine.SFXCaption = "other";
    engine.SFXDefaultDir = engine.SFXCommandLine = engine.SFXMessage = "other";
    engine.SFXOptions = SFXOpts{SFXAutoRun};
    engine.SFXOverWriteMode = OvrNever;
    ASSERT_EQ(engine.SFXToZip(), 0) << messages.join('\n').toStdString();
    EXPECT_EQ(engine.ZipFileName(), zipPath);
    EXPECT_FALSE(QFile::exists(exe));
    EXPECT_EQ(readFile(zipPath), zip);
    EXPECT_EQ(engine.SFXCaption, c.caption);
    EXPECT_EQ(engine.SFXDefaultDir, c.dir);
    EXPECT_EQ(engine.SFXCommandLine, c.command);
    EXPECT_EQ(engine.SFXMessage, c.message);
    EXPECT_EQ(engine.SFXOptions, c.options);
    EXPECT_EQ(engine.SFXOverWriteMode, c.mode);
    QFile::remove(zipPath);
  }
}

// The older "MPU" form: three texts, no message, bit 7 means nothing.
TEST_F(SfxTest, OlderHeaderFormIsRead) {
  const QByteArray zip = fx::build({fx::member("a.txt", "alpha")}, {}, 100 + 13).bytes;
  const QByteArray header = QByteArray("MPU") + char(0x80 | 0x02 | 0x10) + char(2) + char(3) + char(1) + "Hi~/xz";
  ASSERT_EQ(header.size(), 13);
  list(QByteArray(100, 'S') + header + zip, "old.exe");
  ASSERT_EQ(engine.ZipStartOffset(), 113);
  engine.SFXMessage = "kept";
  ASSERT_EQ(engine.SFXToZip(), 0);
  EXPECT_EQ(engine.SFXCaption, "Hi");
  EXPECT_EQ(engine.SFXDefaultDir, "~/x");
  EXPECT_EQ(engine.SFXCommandLine, "z");
  EXPECT_EQ(engine.SFXMessage, "kept");
  EXPECT_EQ(engine.SFXOptions, (SFXOpts{SFXAskFiles, SFXCheckSize}));
  EXPECT_EQ(engine.SFXOverWriteMode, OvrNever);
  EXPECT_EQ(readFile(path("old.zip")), fx::build({fx::member("a.txt", "alpha")}).bytes);
}

// Refusals before anything is written: the message, the result, and the
// .zip left as it was.
TEST_F(SfxTest, RefusedConversions) {
  struct Case {
    const char* what;
    QString zipName;
    QString caption;
    bool stub;
    int result;
    QString message;
  };
  const std::vector<Case> cases = {
      {"256-character caption", "t.zip", QString(256, u'c'), true, -9,
       "Error - The total size of the 3 text properties exceeds 245!\n"
       "SFXCaption + SFXDefaultDir + SFXCommandLine + SFXMessage = 269"},
      {"no stub anywhere", "t.zip", "c", false, -9, "Error - ZIPSTUB.BIN not found!"},
      {"not named .zip", "t.dat", "c", true, -9, "Error: input file is not a zip file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    const QByteArray zip = sampleZip();
    const QString zipPath = list(zip, c.zipName);
    engine.SFXPath = c.stub ? fakeStub() : path("missing.bin");
    engine.SFXCaption = c.caption;
    EXPECT_EQ(engine.ZipToSFX(), c.result);
    EXPECT_EQ(messages, QStringList{c.message});
    EXPECT_EQ(readFile(zipPath), zip);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.exe", ".tovrik*"}, QDir::Files | QDir::Hidden), QStringList{});
    QFile::remove(zipPath);
    QFile::remove(path("stub.bin"));
  }
}

TEST_F(SfxTest, StubFoundInTheApplicationFolder) {
  list(sampleZip(), "t.zip");
  const QString appStub = fx::writeFile(dir, "app/ZIPSTUB.BIN", QByteArray(40, 'A'));
  engine.SFXPath = path("gone.bin");
  ASSERT_EQ(engine.ZipToSFX(), 0);
  EXPECT_EQ(engine.SFXPath, appStub);
  EXPECT_TRUE(readFile(path("t.exe")).startsWith(QByteArray(40, 'A') + "MPV"));
}

TEST_F(SfxTest, CapitalZipExtensionGivesExeOfTheSameName) {
  list(sampleZip(), "DATA.ZIP");
  engine.SFXPath = fakeStub();
  ASSERT_EQ(engine.ZipToSFX(), 0);
  EXPECT_EQ(engine.ZipFileName(), path("DATA.exe"));
  EXPECT_FALSE(QFile::exists(path("DATA.ZIP")));
  // Executable where the umask allows reading.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path("DATA.exe")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, (st.st_mode & 0444) >> 2);
  EXPECT_NE(st.st_mode & 0100, 0u);
}

TEST_F(SfxTest, BackToZipRefusals) {
  struct Case {
    const char* what;
    QString name;
    int result;
    QString message;
  };
  const std::vector<Case> cases = {
      {"plain ZIP named .exe", "plain.exe", -9, "Error determining the type of SFX archive"},
      {"not an .exe", "plain.zip", -3, "Error: input file is not an .EXE file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    list(sampleZip(), c.name);
    EXPECT_EQ(engine.SFXToZip(), c.result);
    EXPECT_EQ(messages, QStringList{c.message});
    EXPECT_EQ(readFile(path(c.name)), sampleZip());
    QFile::remove(path(c.name));
  }
  engine.setZipFileName(path("none.exe"));
  messages.clear();
  EXPECT_EQ(engine.SFXToZip(), -3);
  EXPECT_EQ(messages, QStringList{"Error - no .EXE file specified"});
}

// Icons: replaced in a Windows stub's resources and in our ELF stub's
// section, refused when the stub has none or the icon is not one 32 x 32.
TEST_F(SfxTest, IconReplacement) {
  struct Case {
    const char* what;
    QByteArray stub;
    QByteArray icon;
    int result;
  };
  const QByteArray elf = readFile(realStub());
  ASSERT_FALSE(elf.isEmpty());
  const std::vector<Case> cases = {
      {"PE stub", peStub(true), iconFile(32), 0},
      {"ELF stub", elf, iconFile(32), 0},
      {"48 x 48 icon", peStub(true), iconFile(48), -12},
      {"PE stub without an icon", peStub(false), iconFile(32), -10},
      {"stub that is no program", QByteArray(2000, 'x'), iconFile(32), -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString zipPath = list(sampleZip(), "i.zip");
    engine.SFXPath = fakeStub(c.stub);
    engine.SFXIcon = c.icon;
    ASSERT_EQ(engine.ZipToSFX(), c.result);
    if (c.result != 0) {
      EXPECT_FALSE(QFile::exists(path("i.exe")));
      EXPECT_EQ(readFile(zipPath), sampleZip());
      QFile::remove(zipPath);
      continue;
    }
    const QByteArray exe = readFile(path("i.exe"));
    const int64_t at = sfxicon::findImage(reinterpret_cast<const unsigned char*>(exe.constData()),
                                          size_t(c.stub.size()));
    ASSERT_GE(at, 0);
    EXPECT_EQ(exe.mid(at, 744), c.icon.mid(22));
    EXPECT_EQ(exe.left(at), c.stub.left(at));
    EXPECT_EQ(exe.mid(at + 744, c.stub.size() - at - 744), c.stub.mid(at + 744));
    // Read back with the other properties.
    engine.SFXIcon.clear();
    ASSERT_EQ(engine.SFXToZip(), 0);
    EXPECT_EQ(engine.SFXIcon, c.icon);
    QFile::remove(zipPath);
  }
}

// An archive appended to other bytes without adjusted offsets is copied
// unchanged behind stub and header, and comes back from its first member.
TEST_F(SfxTest, StructureErrorArchiveCopiedUnchanged) {
  const QByteArray zip = sampleZip();
  const QByteArray junk(50, 'J');
  list(junk + zip, "s.zip");
  ASSERT_TRUE(engine.StructureError());
  engine.SFXPath = fakeStub();
  engine.SFXCaption = "c";
  ASSERT_EQ(engine.ZipToSFX(), 0);
  const QByteArray exe = readFile(path("s.exe"));
  EXPECT_EQ(exe.mid(100 + 16), junk + zip);
  EXPECT_EQ(engine.EntryCount(), 2);
  ASSERT_EQ(engine.SFXToZip(), 0);
  EXPECT_EQ(readFile(path("s.zip")), zip);
}

// The shell Add starts a new ".exe" archive from.
TEST_F(SfxTest, EmptyShell) {
  engine.SFXPath = fakeStub(QByteArray(64, 'S'));
  engine.SFXCaption = "";
  engine.setZipFileName(path("new.exe"));
  engine.MakingEmptySFX = true;
  ASSERT_EQ(engine.ZipToSFX(), 0);
  engine.MakingEmptySFX = false;
  const QByteArray b = readFile(path("new.exe"));
  ASSERT_EQ(b.size(), 64 + 12 + 22);
  QByteArray end(22, '\0');
  fx::put32(end, 0, zipformat::EndRecordSig);
  fx::put32(end, 16, 64 + 12);
  EXPECT_EQ(b.right(22), end);
  engine.List();
  EXPECT_EQ(engine.EntryCount(), 0);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A rebuild keeps the archive's own stub and header; only an archive whose
// front holds no header gets the image, and says so. A stop or a missing
// image leaves the file as it was, with nothing beside it.
TEST_F(SfxTest, RebuildKeepsTheOwnStubAndHeader) {
  const QByteArray image = QByteArray(5000, 'N') + "MPV" + QByteArray(9, '\0');
  const QString imagePath = fx::writeFile(dir, "image.dat", image);
  struct Case {
    const char* name;
    bool ownHeader;
  } cases[] = {{"own", true}, {"junk", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list(sampleZip(), QString(c.name) + ".zip");
    engine.SFXPath = fakeStub(QByteArray(300, 'O'));
    engine.SFXCaption = "Own caption";
    ASSERT_EQ(engine.ZipToSFX(), 0);
    const QString exe = engine.ZipFileName();
    if (!c.ownHeader) {
      // The header's bytes overwritten: the stub is there, its header not.
      QByteArray bytes = readFile(exe);
      const int64_t start = engine.ZipStartOffset();
      bytes.replace(300, int(start - 300), QByteArray(int(start - 300), 'J'));
      fx::writeFile(dir, QString(c.name) + ".exe", bytes);
      engine.setZipFileName(exe);
      ASSERT_EQ(engine.ZipStartOffset(), start);
    }
    const QByteArray before = readFile(exe);

    int blocks = 0;
    EXPECT_EQ(engine.RebuildSFX(imagePath, [&] { return ++blocks < 2; }), 1);
    EXPECT_EQ(readFile(exe), before);
    if (!c.ownHeader) {
      QString err;
      bool usedImage = false;
      EXPECT_EQ(engine.RebuildSFX(path("none.dat"), {}, &err, &usedImage), -1);
      EXPECT_FALSE(err.isEmpty());
      EXPECT_TRUE(usedImage);
      EXPECT_EQ(readFile(exe), before);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({".tovrik*"}, QDir::Files | QDir::Hidden), QStringList{});

    bool usedImage = !c.ownHeader;
    ASSERT_EQ(engine.RebuildSFX(
                  imagePath, [] { return true; }, nullptr, &usedImage),
              0);
    EXPECT_EQ(usedImage, !c.ownHeader);
    const QByteArray after = readFile(exe);
    if (c.ownHeader) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(after.left(image.size()), image);
      EXPECT_EQ(engine.ZipStartOffset(), image.size());
    }
    EXPECT_FALSE(engine.StructureError());
    EXPECT_EQ(engine.EntryCount(), 2);
    EXPECT_EQ(run("unzip", {"-tq", exe}), 0);
    // Converting back gives the original archive and, from an own header,
    // its caption.
    engine.SFXCaption.clear();
    ASSERT_EQ(engine.SFXToZip(), 0);
    EXPECT_EQ(readFile(path(QString(c.name) + ".zip")), sampleZip());
    if (c.ownHeader) EXPECT_EQ(engine.SFXCaption, "Own caption");
  }
}

// The stub's own header search passes over "MP" bytes in front of the
// header and takes the one that ends where the ZIP data begins.
TEST(SfxHeaderSearch, PrefersTheHeaderThatEndsAtTheData) {
  const char* texts[4] = {"cap", "", "", ""};
  size_t lens[4] = {3, 0, 0, 0};
  unsigned char buf[64] = "xxMPV\x01\x00\x01\x08\x00";
  const size_t size = sfxh_write(buf + 20, 0, texts, lens);
  SfxHeader h;
  EXPECT_EQ(sfxh_find(buf, 20 + size, &h), 20);
  EXPECT_EQ(h.len[SFXH_CAPTION], 3u);
}

// A local header offset that the shift pushes past 4 GiB: in the header's
// own 32-bit field it is refused with a message and nothing is written; in
// a ZIP64 field it moves, and the conversion back restores it. (The offset
// is a lie of the directory's; the conversion moves it without reading
// what it points at.)
TEST_F(SfxTest, OffsetPastFourGibibytesAfterTheShift) {
  QByteArray wide(12, '\0');
  fx::put16(wide, 0, zipformat::ExtraZip64);
  fx::put16(wide, 2, 8);
  fx::put32(wide, 4, 0xFFFFFFF0u);
  struct Case {
    const char* what;
    QByteArray extra;
    uint32_t headerOffset;
    bool converts;
  } cases[] = {
      {"in the header's field", {}, 0xFFFFFFF0u, false},
      {"in the ZIP64 field", wide, 0xFFFFFFFFu, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx::Member far = fx::member("far.txt", "far");
    far.extra = c.extra;
    fx::Archive a = fx::build({fx::member("a.txt", "alpha"), far});
    fx::put32(a.bytes, a.centralPos[1] + 42, c.headerOffset);
    list(a.bytes, "far.zip");
    messages.clear();
    engine.SFXPath = fakeStub();
    const int result = engine.ZipToSFX();
    if (!c.converts) {
      EXPECT_EQ(result, -3);
      EXPECT_TRUE(messages.join('\n').contains("no longer fits")) << messages.join('\n').toStdString();
      EXPECT_FALSE(QFile::exists(path("far.exe")));
      EXPECT_EQ(readFile(path("far.zip")), a.bytes);
      continue;
    }
    ASSERT_EQ(result, 0) << messages.join('\n').toStdString();
    const QByteArray exe = readFile(path("far.exe"));
    const int64_t shift = exe.size() - a.bytes.size();
    const int64_t field = shift + a.centralPos[1] + 46 + 7 + 4;
    EXPECT_EQ(zipformat::get64(reinterpret_cast<const unsigned char*>(exe.constData() + field)),
              uint64_t(0xFFFFFFF0u) + uint64_t(shift));
    ASSERT_EQ(engine.SFXToZip(), 0) << messages.join('\n').toStdString();
    EXPECT_EQ(readFile(path("far.zip")), a.bytes);
    QFile::remove(path("far.zip"));
  }
}
