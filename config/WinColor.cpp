#include "WinColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
// The system colour indices that have a counterpart in the palette.
QColor systemColor(int index) {
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
    case 5: return pal.color(QPalette::Base);  // window background
    case 8: return pal.color(QPalette::Text);  // window text
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);  // button face
    case 16: return pal.color(QPalette::Dark);    // button shadow
    case 18: return pal.color(QPalette::ButtonText);
    case 20: return pal.color(QPalette::Light);   // button highlight
    case 21: return pal.color(QPalette::Shadow);  // dark shadow
    default: return pal.color(QPalette::Window);
  }
}
}  // namespace

QColor ColorFromValue(int value) {
  const auto v = static_cast<quint32>(value);
  if (v & 0x80000000u) return systemColor(static_cast<int>(v & 0xFFu));
  return QColor(static_cast<int>(v & 0xFFu), static_cast<int>((v >> 8) & 0xFFu), static_cast<int>((v >> 16) & 0xFFu));
}

int ValueFromColor(const QColor& color) {
  const QColor c = color.toRgb();
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}
