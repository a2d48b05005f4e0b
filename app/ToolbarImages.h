#pragma once
// Pictures of the main window's toolbar, from the Adwaita icon theme: one
// list for buttons at rest and one for the button under the mouse.
#include <QIcon>
#include <QList>
#include <QPixmap>

struct ToolbarImages {
  QList<QPixmap> off;
  QList<QPixmap> on;
};

// Indexes: 0 new, 1 run, 2 view, 3 add, 4 extract, 5 delete, 6 quit, 7 open.
ToolbarImages LoadToolbarImages(int size);

// A button icon showing off normally and on while the mouse is over it.
QIcon ToolbarIcon(const ToolbarImages& images, int index);
