// Names and comments as text: the code-page rule by host system and
// CodePage, the UTF-8 flag, Info-ZIP Unicode fields, the OEM code page setting.
#include "CodePage.h"
#include "EngineTest.h"

namespace {

// host and madeBy are the central header's host-system and version bytes. oemCodePage defaults to
// CP437, the value TearDown restores.
struct NameCase {
  const char* title;
  uint8_t host;
  uint8_t madeBy;
  uint16_t flags;
  CodePageOpts codePage;
  QByteArray stored;
  QByteArray extra;
  QString expected;
  QString oemCodePage = QStringLiteral("CP437");
};

const QByteArray kU81("\x81");              // u-umlaut in IBM437
const QByteArray kCafeUtf8("caf\xC3\xA9");  // "café" in UTF-8
const QString kCafe = QStringLiteral("caf\u00E9");

// In these cases, host 0 converts from OEM under cpAuto but not under cpNone, host 6 always
// converts, host 11 converts under cpNone only when made by 50, and host 3 converts only under
// cpOEM. The UTF-8 flag overrides all of them. A Unicode path field replaces the name only when
// its CRC matches the stored name.
std::vector<NameCase> nameCases() {
  return {
      {"FAT host, auto: from OEM", 0, 20, 0, cpAuto, kU81, {}, QStringLiteral("\u00FC")},
      {"FAT host, auto: UTF-8 bytes are garbled as OEM would",
       0,
       20,
       0,
       cpAuto,
       kCafeUtf8,
       {},
       QStringLiteral("caf\u251C\u2310")},
      {"FAT host, none: unchanged", 0, 20, 0, cpNone, kCafeUtf8, {}, kCafe},
      {"FAT host, none: 0x81 is not converted", 0, 20, 0, cpNone, kU81, {}, tovrik::localToText(kU81)},
      {"HPFS host converts even with none", 6, 20, 0, cpNone, kU81, {}, QStringLiteral("\u00FC")},
      {"NTFS host made by 5.0 converts with none", 11, 50, 0, cpNone, kU81, {}, QStringLiteral("\u00FC")},
      {"NTFS host made by 2.0 stays", 11, 20, 0, cpNone, kCafeUtf8, {}, kCafe},
      {"Unix host, auto: unchanged", 3, 30, 0, cpAuto, kCafeUtf8, {}, kCafe},
      {"Unix host, OEM: converted", 3, 30, 0, cpOEM, kU81, {}, QStringLiteral("\u00FC")},
      {"UTF-8 flag wins over a FAT host",
       0,
       20,
       zipformat::FlagUtf8,
       cpAuto,
       QByteArray("\xC3\xBC"),
       {},
       QStringLiteral("\u00FC")},
      {"UTF-8 flag wins over OEM", 3, 30, zipformat::FlagUtf8, cpOEM, kCafeUtf8, {}, kCafe},
      {"Unicode path field with matching CRC", 0, 20, 0, cpAuto, kU81,
       fx::unicodeExtra(0x7075, kU81,
                        "Gr\xC3\xBC\xC3\x9F"
                        "e"),
       QStringLiteral("Gr\u00FC\u00DFe")},
      {"Unicode path field behind another field", 0, 20, 0, cpAuto, kU81,
       QByteArray("\x0A\x00\x04\x00"
                  "abcd",
                  8) +
           fx::unicodeExtra(0x7075, kU81, "x\xC3\xBC"),
       QStringLiteral("x\u00FC")},
      {"stale Unicode path field is ignored", 0, 20, 0, cpAuto, kU81, fx::unicodeExtra(0x7075, "other", "wrong"),
       QStringLiteral("\u00FC")},
      {"Unicode path field of a later version is ignored", 0, 20, 0, cpAuto, kU81,
       [] {
         // b[4] is the first byte after the 4-byte field header. Setting it to 2 must make the
         // field ignored.
         QByteArray b = fx::unicodeExtra(0x7075, kU81, "wrong");
         b[4] = 2;
         return b;
       }(),
       QStringLiteral("\u00FC")},
      {"field length past the extra block", 0, 20, 0, cpAuto, kU81, QByteArray("\x75\x70\x40\x00\x01", 5),
       QStringLiteral("\u00FC")},
      {"another OEM code page",
       0,
       20,
       0,
       cpAuto,
       QByteArray("\x80\xA0"),
       {},
       QStringLiteral("\u0410\u0430"),
       QStringLiteral("CP866")},
      {"slashes stay", 0, 20, 0, cpAuto, QByteArray("dir/sub/f.txt"), {}, QStringLiteral("dir/sub/f.txt")},
  };
}

class Names : public EngineTest {};

// Each pass sets CodePage and the OEM code page, then lists one member built with the case's
// bytes.
TEST_F(Names, ConvertedByTheRules) {
  for (const NameCase& c : nameCases()) {
    SCOPED_TRACE(c.title);
    engine.CodePage = c.codePage;
    engine.setOemCodePage(c.oemCodePage);
    fx::Member m = fx::member(c.stored);
    m.host = c.host;
    m.madeBy = c.madeBy;
    m.flags = c.flags;
    m.extra = c.extra;
    list(fx::build({m}).bytes);
    ASSERT_EQ(engine.EntryCount(), 1);
    EXPECT_EQ(engine.DirEntries()[0].Name, c.expected);
  }
}

// Member a's comment is converted from OEM and b's is read as UTF-8 because of the flag. c's
// comment is replaced by its Unicode comment field, whose CRC matches the stored comment.
TEST_F(Names, CommentsFollowTheSameRules) {
  fx::Member oem = fx::member("a");
  oem.host = 0;
  oem.comment = kU81;
  fx::Member utf8 = fx::member("b");
  utf8.host = 0;
  utf8.flags = zipformat::FlagUtf8;
  utf8.comment = kCafeUtf8;
  fx::Member field = fx::member("c");
  field.host = 0;
  field.comment = kU81;
  field.extra = fx::unicodeExtra(0x6375, kU81, kCafeUtf8);
  list(fx::build({oem, utf8, field}).bytes);
  ASSERT_EQ(engine.EntryCount(), 3);
  EXPECT_EQ(engine.DirEntries()[0].Comment, QStringLiteral("\u00FC"));
  EXPECT_EQ(engine.DirEntries()[1].Comment, kCafe);
  EXPECT_EQ(engine.DirEntries()[2].Comment, kCafe);
}

// The engine setting also changes the global tovrik::oemCodePage, so TearDown has to put CP437
// back.
TEST_F(Names, OemCodePageIsAnEngineSetting) {
  engine.setOemCodePage(QStringLiteral("CP850"));
  EXPECT_EQ(engine.OemCodePage(), "CP850");
  EXPECT_EQ(tovrik::oemCodePage(), "CP850");
}

}  // namespace
