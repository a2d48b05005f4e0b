// The message catalogue and EZipEngine: texts, formatting, the fallback.
#include <gtest/gtest.h>

#include "ZipEngError.h"
#include "ZipEngineMessages.h"

namespace {

// 12345 has no entry, so text() returns the fallback with the number appended.
TEST(Catalogue, MissingNumberGivesFallbackNamingIt) {
  EXPECT_FALSE(zipmsg::has(12345));
  EXPECT_EQ(zipmsg::text(12345),
            "Message catalogue is probably not linked to the executable\nMissing String ID is: 12345");
  // A missing number is not formatted.
  EXPECT_EQ(zipmsg::format(99, 3), zipmsg::text(99));
}

// A null sarg selects the integer overload of format; otherwise the string overload is used.
struct FormatCase {
  int id;
  int arg;
  QString sarg;
  const char* expected;
};

TEST(Catalogue, FormatsArgumentsIntoTexts) {
  // The suffix in 11038's text is fixed, so argument 3 gives "3th".
  const FormatCase cases[] = {
      {11038, 3, {}, "This is the 3th disk in a backup set,\nplease insert the last disk of this set"},
      {11003, 0, "relative/", "Not a valid drive: relative/"},
      {11004, 0, "/media/usb/", "Drive is NOT defined: /media/usb/"},
      {11046, 7, {}, "Please insert disk volume 7"},
      {11035, 0, "/mnt/", "\nin drive: /mnt/"},
  };
  for (const FormatCase& c : cases) {
    const QString got = c.sarg.isNull() ? zipmsg::format(c.id, c.arg) : zipmsg::format(c.id, c.sarg);
    EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.id;
  }
  EXPECT_EQ(zipmsg::format(11034, 2, 5), "Please insert disk volume 2 of 5");
}

TEST(Catalogue, EngineExceptionCarriesNumberTextAndDisplayFlag) {
  // Built with false, the exception does not ask to be displayed; built with an argument, as in
  // formatted below, it does.
  const EZipEngine plain(11007, false);
  EXPECT_EQ(plain.MessageId(), 11007);
  EXPECT_FALSE(plain.DisplayMessage());
  EXPECT_EQ(plain.Message(), "User canceled operation");
  EXPECT_STREQ(plain.what(), "User canceled operation");

  const EZipEngine formatted(11038, 12);
  EXPECT_TRUE(formatted.DisplayMessage());
  EXPECT_EQ(formatted.Message(), "This is the 12th disk in a backup set,\nplease insert the last disk of this set");

  // A missing number with a string argument still yields the unformatted fallback text.
  const EZipEngine missing(10999, QStringLiteral("x"));
  EXPECT_EQ(missing.Message(), zipmsg::text(10999));
}

}  // namespace
