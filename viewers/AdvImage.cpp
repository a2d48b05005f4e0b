/*
 * Loads a JPEG, GIF or BMP picture, chosen by file extension, as a still QImage or a running
 * QMovie, and paints it inside an optional bevel. LoadFromFile starts with Clear, so the fields
 * always describe one picture. PictureRect turns pictureSize_ and the public layout flags into the
 * rectangle that paintEvent fills.
 */
#include "AdvImage.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

#include "JpegDecode.h"

TAdvImage::TAdvImage(QWidget* parent) : QWidget(parent) {}
TAdvImage::~TAdvImage() = default;

void TAdvImage::Clear() {
  movie_.reset();
  image_ = QImage();
  pictureSize_ = QSize();
  frames_ = 0;
  update();
}

bool TAdvImage::LoadFromFile(const QString& path) {
  Clear();
  const QString ext = QFileInfo(path).suffix().toLower();
  if (!QFileInfo(path).isFile()) return false;
  if (ext == "jpg" || ext == "jpeg") {
    image_ = DecodeJpegFile(path);
  } else if (ext == "gif") {
    auto movie = std::make_unique<QMovie>(path);
    if (movie->isValid() && movie->jumpToFrame(0) && !movie->currentImage().isNull()) {
      frames_ = movie->frameCount();
      pictureSize_ = movie->currentImage().size();
      // Only a GIF with more than one frame is kept as a movie while animation is on. Otherwise
      // its first frame becomes image_, and the block below sets frames_ to 1.
      if (GIFAnimate && frames_ > 1) {
        // QMovie speed is a percentage, so the default GifAnimateSpeed of 10 gives 100, the GIF's
        // own timing.
        movie->setSpeed(GifAnimateSpeed * 10);
        connect(movie.get(), &QMovie::frameChanged, this, [this] { update(); });
        movie_ = std::move(movie);
        movie_->start();
      } else {
        image_ = movie->currentImage();
      }
    }
  } else if (ext == "bmp") {
    QImageReader reader(path, "bmp");
    image_ = reader.read();
  }
  // An animated GIF leaves image_ null and skips this block; Empty() is still false because movie_
  // is set.
  if (!image_.isNull()) {
    pictureSize_ = image_.size();
    frames_ = 1;
  }
  update();
  return !Empty();
}

QSize TAdvImage::PictureSize() const { return pictureSize_; }
int TAdvImage::FrameCount() const { return frames_; }

QRect TAdvImage::PictureRect() const {
  const int inset = ShowFrame3D ? BevelWidth : 0;
  const QRect area = rect().adjusted(inset, inset, -inset, -inset);
  // Example: a 200x100 widget with a 4-pixel bevel gives a 192x92 area at (4,4). A 400x100 picture
  // scaled with its ratio becomes 192x48, placed at (4,26) when centred. Without StretchRatio the
  // natural size stays, and a picture larger than the area gets a negative centring offset.
  if (pictureSize_.isEmpty() || area.isEmpty()) return QRect();
  QSize s = pictureSize_;
  if (StretchRatio) s.scale(area.size(), Qt::KeepAspectRatio);
  const QPoint topLeft = CenterView ? QPoint(area.left() + (area.width() - s.width()) / 2,
                                             area.top() + (area.height() - s.height()) / 2)
                                    : area.topLeft();
  return QRect(topLeft, s);
}

void TAdvImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (ShowFrame3D) {
    // A raised bevel: light on the top and left, dark on the bottom and right.
    const QColor light = palette().light().color(), dark = palette().dark().color();
    for (int i = 0; i < BevelWidth; ++i) {
      // QRect's right and bottom edges are inclusive, hence -i-1; ring i runs one pixel inside
      // ring i-1.
      const QRect r = rect().adjusted(i, i, -i - 1, -i - 1);
      p.setPen(light);
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(dark);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    }
  }
  const QRect target = PictureRect();
  if (movie_) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, movie_->currentImage());
  } else if (!image_.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  } else if (ShowEmptyLabel) {
    p.setPen(palette().windowText().color());
    p.drawText(rect(), Qt::AlignCenter, EmptyLabel);
  }
}

void TAdvImage::mouseReleaseEvent(QMouseEvent* e) {
  // Click fires only when the left button is released over the widget.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit Click();
  QWidget::mouseReleaseEvent(e);
}
