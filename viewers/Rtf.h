#pragma once
// A small RTF reader and writer for the text viewer: paragraphs, line breaks,
// tabs, bold, italic, underline, font size, font family, text colour,
// paragraph alignment and any character (\'hh in the document's code page,
// \uN for the rest). Everything else in the file (pictures, tables, styles,
// headers) is skipped when reading.
#include <QByteArray>

class QTextDocument;

// Replaces the document's content with the RTF's text; false when the bytes
// do not start an RTF document.
bool ReadRtf(const QByteArray& rtf, QTextDocument* doc);

// The document as RTF (plain ASCII, characters beyond it written as \uN).
QByteArray WriteRtf(const QTextDocument* doc);
