// The built-in image viewer: pictures made at test time, the "Empty" state,
// closing by key or click.
#include <gtest/gtest.h>

#include <QMovie>
#include <QTest>

#include "AdvImage.h"
#include "JpegDecode.h"
#include "Pictures.h"
#include "TestApp.h"
#include "ImageViewer.h"

namespace {

class ImageTest : public AppFolderTest {
 protected:
  // Writes the bytes to a file under the test folder and returns its path.
  QString write(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path(name);
  }
};

// Upper-case "A.JPG" checks that the extension is matched without regard to case; only the
// three-frame GIF gets a running movie, and a one-frame GIF does not.
TEST_F(ImageTest, PicturesLoadWithTheirSizeAndFrames) {
  struct Case {
    QString name;
    QByteArray bytes;
    QSize size;
    int frames;
  } cases[] = {
      {"a.jpg", EncodeImage(40, 30, "JPEG"), {40, 30}, 1},
      {"A.JPG", EncodeImage(7, 5, "JPEG"), {7, 5}, 1},
      {"b.bmp", EncodeImage(17, 9, "BMP"), {17, 9}, 1},
      {"c.gif", MakeGif(12, 8, 3), {12, 8}, 3},
      {"d.gif", MakeGif(6, 4, 1), {6, 4}, 1},
  };
  for (const Case& c : cases) {
    TAdvImage img;
    EXPECT_TRUE(img.LoadFromFile(write(c.name, c.bytes))) << c.name.toStdString();
    EXPECT_EQ(img.PictureSize(), c.size) << c.name.toStdString();
    EXPECT_EQ(img.FrameCount(), c.frames) << c.name.toStdString();
    EXPECT_EQ(img.Movie() != nullptr, c.frames > 1);
    if (img.Movie()) {
      EXPECT_EQ(img.Movie()->state(), QMovie::Running);
    }
  }
}

TEST_F(ImageTest, JpegDecodesToTwentyFourBitColour) {
  const QImage img = DecodeJpeg(EncodeImage(16, 16, "JPEG"));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.format(), QImage::Format_RGB888);
  // Close to what was encoded (lossy, so within a margin).
  EXPECT_NEAR(qBlue(img.pixel(8, 8)), 128, 12);
  // Bytes that do not make a whole JPEG give a null image.
  EXPECT_TRUE(DecodeJpeg("\xff\xd8\xff\xe0 garbage").isNull());
}

TEST_F(ImageTest, MissingOrCorruptPicturesLeaveItEmpty) {
  // A missing file, files whose contents do not match their extension, and a PNG all fail to load.
  const QString cases[] = {
      path("missing.gif"),
      write("bad.jpg", QByteArray(200, 'x')),
      write("bad.gif", "GIF89a\x01"),
      write("bad.bmp", "BMnot a bitmap"),
      write("other.png", EncodeImage(4, 4, "PNG")),
  };
  for (const QString& p : cases) {
    TAdvImage img;
    EXPECT_FALSE(img.LoadFromFile(p)) << p.toStdString();
    EXPECT_TRUE(img.Empty());
    // The label is drawn in the middle of the frame.
    img.resize(120, 60);
    const QImage shot = img.grab().toImage();
    // Counts the pixels in the central 60 by 20 area that differ from the corner background; more
    // than 20 means something is drawn there.
    const QRgb background = shot.pixel(10, 10);
    int marked = 0;
    for (int y = 20; y < 40; ++y)
      for (int x = 30; x < 90; ++x) marked += shot.pixel(x, y) != background;
    EXPECT_GT(marked, 20) << p.toStdString();
  }
}

TEST_F(ImageTest, ScaledKeepingTheAspectRatioAndCentred) {
  TAdvImage img;
  img.resize(208, 108);  // 200 x 100 inside the 4-pixel frame
  ASSERT_TRUE(img.LoadFromFile(write("w.bmp", EncodeImage(20, 20, "BMP"))));
  // 200 by 100 of room for a square 20 by 20 picture gives 100 by 100, centred at x = 4 + (200 −
  // 100) / 2 = 54 and y = 4.
  EXPECT_EQ(img.PictureRect(), QRect(54, 4, 100, 100));
}

TEST_F(ImageTest, AnyKeyOrAClickClosesTheViewer) {
  const QString pic = write("k.bmp", EncodeImage(8, 8, "BMP"));
  // Escape, Return and a letter key must each close the viewer, and a click must close even a
  // viewer with no picture.
  for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_A)}) {
    TF_ShowImg v;
    v.AdvImage1->LoadFromFile(pic);
    v.show();
    ASSERT_TRUE(v.isVisible());
    QTest::keyClick(&v, Qt::Key(key));
    EXPECT_FALSE(v.isVisible()) << key;
  }
  TF_ShowImg v;
  v.show();
  QTest::mouseClick(v.AdvImage1, Qt::LeftButton);
  EXPECT_FALSE(v.isVisible());
}

}  // namespace
