#pragma once
// TAdvImage: a paint box that loads a picture file by its extension (JPEG
// through libjpeg-turbo, BMP and GIF through Qt's readers, GIF animated),
// draws it scaled to fit keeping its aspect ratio, centred, inside a raised
// 3D frame, and shows an "Empty" label when no picture could be loaded.
#include <QImage>
#include <QWidget>
#include <memory>

class QMovie;

class TAdvImage : public QWidget {
  Q_OBJECT
 public:
  explicit TAdvImage(QWidget* parent = nullptr);
  ~TAdvImage() override;

  int BevelWidth = 4;
  bool ShowFrame3D = true;
  bool StretchRatio = true;
  bool CenterView = true;
  bool GIFAnimate = true;
  // Hundredths of a second per GIF delay unit: 10 plays a GIF at its own speed.
  int GifAnimateSpeed = 10;
  bool ShowEmptyLabel = true;
  QString EmptyLabel = QStringLiteral("Empty");

  // Loads the picture; a missing file or one the decoder rejects leaves the
  // control empty. Returns whether a picture was loaded.
  bool LoadFromFile(const QString& path);
  void Clear();
  bool Empty() const { return image_.isNull() && !movie_; }
  // The picture's size and its number of frames (1 for a still picture).
  QSize PictureSize() const;
  int FrameCount() const;
  QMovie* Movie() const { return movie_.get(); }
  // The area the picture is drawn into.
  QRect PictureRect() const;

 signals:
  void Click();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QImage image_;
  std::unique_ptr<QMovie> movie_;
  QSize pictureSize_;
  int frames_ = 0;
};
