/*
 * Builds each toolbar picture from a symbolic PNG in the Adwaita theme folder for the requested
 * size. It falls back to the theme lookup and then to a drawn square. Each shape is tinted twice,
 * giving a rest list and a hot list in kPictures order. ToolbarIcon pairs the two entries of one
 * index into a QIcon.
 */
#include "ToolbarImages.h"

#include <QFile>
#include <QPainter>

namespace {

// category is the theme subfolder, name the icon name without "-symbolic".
struct Picture {
  const char* category;
  const char* name;
};

// The array order fixes the indexes callers pass to ToolbarIcon.
constexpr Picture kPictures[] = {
    {"actions", "document-new"},            // 0 New
    {"actions", "system-run"},              // 1 Run
    {"actions", "document-print-preview"},  // 2 View
    {"actions", "list-add"},                // 3 Add
    {"places", "folder-download"},          // 4 Extract
    {"actions", "edit-delete"},             // 5 Delete
    {"actions", "application-exit"},        // 6 Quit
    {"actions", "document-open"},           // 7 Open
};

const QColor kRestColor(0x3d, 0x44, 0x4b);
const QColor kHotColor(0x1c, 0x71, 0xd8);

// The symbolic picture in the theme's folder of that size; the theme
// lookup, then a plain square, when it is missing.
QPixmap themePicture(const Picture& p, int size) {
  // Size 16 with "actions" and "list-add" gives
  // /usr/share/icons/Adwaita/16x16/actions/list-add-symbolic.symbolic.png.
  const QString file = QStringLiteral("/usr/share/icons/Adwaita/%1x%1/%2/%3-symbolic.symbolic.png")
                           .arg(size)
                           .arg(QLatin1String(p.category), QLatin1String(p.name));
  QPixmap pix;
  if (QFile::exists(file) && pix.load(file)) return pix;
  const QIcon themed = QIcon::fromTheme(QLatin1String(p.name));
  if (!themed.isNull()) return themed.pixmap(size, size);
  pix = QPixmap(size, size);
  pix.fill(Qt::transparent);
  QPainter painter(&pix);
  painter.setPen(QPen(Qt::black, 2));
  // The fallback outline is inset by 3 pixels so the 2-pixel pen stays inside the pixmap.
  painter.drawRect(pix.rect().adjusted(3, 3, -4, -4));
  return pix;
}

// The picture's shape filled with one colour.
QPixmap tinted(const QPixmap& shape, const QColor& color) {
  QPixmap out(shape.size());
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.drawPixmap(0, 0, shape);
  // SourceIn keeps only the shape's alpha, so the fill colours exactly where the picture is
  // opaque.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), color);
  return out;
}

}  // namespace

ToolbarImages LoadToolbarImages(int size) {
  ToolbarImages images;
  for (const Picture& p : kPictures) {
    const QPixmap shape = themePicture(p, size);
    images.off << tinted(shape, kRestColor);
    images.on << tinted(shape, kHotColor);
  }
  return images;
}

QIcon ToolbarIcon(const ToolbarImages& images, int index) {
  QIcon icon;
  // value() returns a null pixmap for an index outside the lists.
  icon.addPixmap(images.off.value(index), QIcon::Normal);
  icon.addPixmap(images.on.value(index), QIcon::Active);
  return icon;
}
