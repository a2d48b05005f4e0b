/*
 * Turns a QTextDocument into RTF bytes. WriteRtf walks every block and every fragment, writing
 * each fragment as its own group with its font, size, weight, slant, underline and colour. Two
 * lambdas build the font and colour tables during that walk and hand out their indexes. The header
 * with both tables can only be written once the walk is done, so it is placed in front of the
 * finished body. escaped turns fragment text and font names into RTF.
 */
#include <QColor>
#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <cmath>

#include "Rtf.h"

namespace {

QByteArray escaped(const QString& text) {
  QByteArray out;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u == QChar::LineSeparator) {
      out += "\\line ";
    } else if (u == 0xA0) {
      out += "\\~";
    } else if (u >= 0x20 && u < 0x80) {
      out += static_cast<char>(u);
    } else if (u >= 0x80) {
      // \uN takes a signed 16-bit value; "?" is the fallback for readers
      // without Unicode.
      out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + '?';
    }
  }
  return out;
}

}  // namespace

QByteArray WriteRtf(const QTextDocument* doc) {
  QStringList fonts;
  QList<QColor> colors;
  const QString defaultFamily = doc->defaultFont().family();
  // The default family is entry 0, which \deff0 in the header names as the default font; an empty
  // family maps back to it.
  fonts << defaultFamily;
  auto fontIndex = [&](const QString& family) {
    const QString f = family.isEmpty() ? defaultFamily : family;
    qsizetype i = fonts.indexOf(f);
    if (i < 0) {
      fonts << f;
      i = fonts.size() - 1;
    }
    return static_cast<int>(i);
  };
  // Colour index 0 is the empty first entry written after \colortbl. A fragment without its own
  // foreground therefore writes no \cf, and real table entries are offset by one.
  auto colorIndex = [&](const QTextCharFormat& f) {
    if (!f.hasProperty(QTextFormat::ForegroundBrush)) return 0;
    const QColor c = f.foreground().color();
    qsizetype i = colors.indexOf(c);
    if (i < 0) {
      colors << c;
      i = colors.size() - 1;
    }
    return static_cast<int>(i) + 1;
  };

  QByteArray body;
  const double defaultPoints = doc->defaultFont().pointSizeF() > 0 ? doc->defaultFont().pointSizeF() : 12.0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    body += "\\pard";
    const Qt::Alignment a = b.blockFormat().alignment();
    if (a & Qt::AlignHCenter) body += "\\qc";
    else if (a & Qt::AlignRight) body += "\\qr";
    else if (a & Qt::AlignJustify) body += "\\qj";
    body += ' ';
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const QTextCharFormat f = frag.charFormat();
      const QStringList fam = f.fontFamilies().toStringList();
      const double points = f.fontPointSize() > 0 ? f.fontPointSize() : defaultPoints;
      body += "{\\f" + QByteArray::number(fontIndex(fam.isEmpty() ? QString() : fam.first()));
      // \fs counts half-points, so 10.5 pt becomes 21 and a fragment without a size takes the
      // document's size, or 12 pt.
      body += "\\fs" + QByteArray::number(static_cast<int>(std::lround(points * 2)));
      if (f.fontWeight() >= QFont::Bold) body += "\\b";
      if (f.fontItalic()) body += "\\i";
      if (f.fontUnderline()) body += "\\ul";
      if (const int ci = colorIndex(f)) body += "\\cf" + QByteArray::number(ci);
      body += ' ';
      body += escaped(frag.text());
      body += '}';
    }
    // \par is written only between blocks, so the last paragraph gets no trailing break.
    if (b.next().isValid()) body += "\\par\n";
  }

  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
  for (int i = 0; i < fonts.size(); ++i) out += "{\\f" + QByteArray::number(i) + "\\fnil " + escaped(fonts[i]) + ";}";
  out += "}\n{\\colortbl ;";
  for (const QColor& c : colors)
    out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
           QByteArray::number(c.blue()) + ';';
  out += "}\n";
  out += body;
  out += "\n}\n";
  return out;
}
