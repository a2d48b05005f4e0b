/*
 * Checks that mountinfo lines are parsed into mount point, type and device, that mount points and
 * free space are found for real paths, and that OEM file names convert both ways under a chosen
 * code page.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "CodePage.h"
#include "Drives.h"

TEST(Drives, MountInfoLinesAreParsedWithEscapes) {
  // After the " - " separator come the type and the device; \040 is an octal escape for a space,
  // and the line with no separator is dropped, leaving three mounts.
  const QByteArray text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /media/ann/My\\040Disk rw,nosuid - vfat /dev/sdb1 rw\n"
      "41 22 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
      "broken line\n";
  const auto mounts = tovrik::parseMountInfo(text);
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].mountPoint, "/");
  // Mount points come back with a trailing slash.
  EXPECT_EQ(mounts[1].mountPoint, "/media/ann/My Disk/");
  EXPECT_EQ(mounts[1].fsType, "vfat");
  EXPECT_EQ(mounts[1].device, "/dev/sdb1");
  EXPECT_EQ(mounts[2].device, "server:/export");
}

TEST(Drives, RealMountPointSpaceAndType) {
  QTemporaryDir dir;
  tovrik::Drives& d = tovrik::drives();
  // A path that does not exist yet is measured by its nearest existing folder.
  const QString mount = d.mountPointOf(dir.filePath("not/yet/there.zip"));
  EXPECT_TRUE(mount.endsWith('/'));
  EXPECT_TRUE((dir.path() + "/").startsWith(mount));
  int64_t freeBytes = 0, totalBytes = 0;
  EXPECT_TRUE(d.diskSpace(dir.path(), freeBytes, totalBytes));
  EXPECT_GT(totalBytes, 0);
  EXPECT_LE(freeBytes, totalBytes);
  EXPECT_FALSE(d.diskSpace("/no/such/folder", freeBytes, totalBytes));
  // A failed lookup leaves freeBytes at -1.
  EXPECT_EQ(freeBytes, -1);
  // A relative path has no mount point.
  EXPECT_TRUE(d.mountPointOf("relative/path").isEmpty());
  EXPECT_TRUE(d.mountPoints().contains("/"));
}

TEST(CodePage, OemNamesConvertByteByByte) {
  struct Case {
    QByteArray oem;
    QString text;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"\x81"
       "ber.txt",
       QString::fromUtf8("\xc3\xbc"
                         "ber.txt")},  // 0x81 is u-umlaut in IBM437
      {"\x8e.doc", QString::fromUtf8("\xc3\x84.doc")},
  };
  // Each case is checked in both directions, so the conversion must round-trip.
  for (const Case& c : cases) {
    EXPECT_EQ(tovrik::oemToText(c.oem), c.text);
    EXPECT_EQ(tovrik::textToOem(c.text), c.oem);
  }
  // Another OEM code page reads the same byte differently.
  EXPECT_EQ(tovrik::oemToText("\x81", "CP866"), QString::fromUtf8("\xd0\x91"));
}
