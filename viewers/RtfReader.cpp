/*
 * Converts RTF into a QTextDocument in one pass over the bytes. Each group pushes a copy of State
 * and restores it at its closing brace. Text collects in pending and is flushed with the current
 * State's format before any formatting change, paragraph or group boundary. Font and colour tables
 * fill fonts_ and colors_, which charFormat later looks up. The skip flag silences every
 * destination whose text is not document content.
 */
#include <QColor>
#include <QList>
#include <QMap>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

#include "Rtf.h"

namespace {

// Destinations whose text is not part of the document.
bool skippedDestination(const QByteArray& w) {
  static const char* names[] = {"fonttbl",
                                "colortbl",
                                "stylesheet",
                                "info",
                                "pict",
                                "header",
                                "footer",
                                "headerl",
                                "headerr",
                                "headerf",
                                "footerl",
                                "footerr",
                                "footerf",
                                "footnote",
                                "object",
                                "field",
                                "fldinst",
                                "listtable",
                                "listoverridetable",
                                "rsidtbl",
                                "generator",
                                "xmlnstbl",
                                "themedata",
                                "colorschememapping",
                                "latentstyles",
                                "datastore",
                                "revtbl",
                                "filetbl",
                                "mmathPr",
                                "nonshppict",
                                "shp"};
  for (const char* n : names)
    if (w == n) return true;
  return false;
}

struct State {
  bool bold = false, italic = false, underline = false;
  // RTF sizes are half points: the default 24 is 12 pt, and \fs20 gives 10 pt.
  int halfPoints = 24;
  int color = 0;  // index into the colour table; 0 is the default colour
  // -1 is no font; charFormat sets a family only for numbers found in the font table.
  int font = -1;
  int ucSkip = 1;
  // Set inside destinations that are not document text; it is inherited by nested groups and
  // undone when the group closes.
  bool skip = false;
  Qt::Alignment align = Qt::AlignLeft;
};

class Reader {
 public:
  Reader(const QByteArray& in, QTextDocument* doc) : in_(in), cursor_(doc) {}

  void run() {
    std::vector<State> stack;
    State st;
    QString pending;
    // Inserting pending with the current state is why every formatting word calls flush before
    // changing st.
    auto flush = [&] {
      if (pending.isEmpty()) return;
      cursor_.insertText(pending, charFormat(st));
      pending.clear();
    };
    int skipChars = 0;  // characters still to skip after \uN
    auto put = [&](const QString& s) {
      if (st.skip) return;
      if (skipChars > 0) {
        --skipChars;
        return;
      }
      pending += s;
    };
    auto setBlock = [&] {
      QTextBlockFormat bf;
      bf.setAlignment(st.align);
      cursor_.setBlockFormat(bf);
    };
    setBlock();
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        flush();
        stack.push_back(st);
        ++pos_;
        // "{\*" marks an optional destination, so its whole group is skipped. The backslash and
        // star are left for the main loop, which consumes them silently.
        if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == '*') st.skip = true;
      } else if (c == '}') {
        flush();
        // The table flag holds the stack depth recorded when \colortbl or \fonttbl was read, which
        // equals stack.size() at its own closing brace. Example: in "{\rtf1{\colortbl...}}" the
        // inner brace makes the depth 2, and the next "}" ends the table.
        const bool wasColorTable = inColorTable_ == static_cast<int>(stack.size());
        if (wasColorTable) inColorTable_ = -1;
        const bool wasFontTable = inFontTable_ == static_cast<int>(stack.size());
        if (wasFontTable) inFontTable_ = -1;
        // An unbalanced "}" keeps the current state instead of popping an empty stack.
        if (!stack.empty()) {
          st = stack.back();
          stack.pop_back();
        }
        ++pos_;
        // Fallback skipping never crosses a group end.
        skipChars = 0;
      } else if (c == '\\') {
        ++pos_;
        if (pos_ >= in_.size()) break;
        const char d = in_[pos_];
        if (std::isalpha(static_cast<unsigned char>(d))) {
          QByteArray word;
          while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) word += in_[pos_++];
          bool hasParam = false;
          int param = 0;
          int sign = 1;
          if (pos_ < in_.size() && in_[pos_] == '-') {
            sign = -1;
            ++pos_;
          }
          while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
            hasParam = true;
            param = param * 10 + (in_[pos_++] - '0');
            // The parameter is clamped while parsing, so long digit runs cannot overflow int.
            if (param > 100000000) param = 100000000;
          }
          param *= sign;
          // One space after a control word is its delimiter, not text.
          if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
          const int depth = static_cast<int>(stack.size());
          if (word == "par" || word == "sect") {
            if (st.skip) continue;
            flush();
            cursor_.insertBlock();
            setBlock();
          } else if (word == "line") {
            put(QString(QChar::LineSeparator));
          } else if (word == "tab") {
            put(QStringLiteral("\t"));
          } else if (word == "emdash") {
            put(QString(QChar(0x2014)));
          } else if (word == "endash") {
            put(QString(QChar(0x2013)));
          } else if (word == "bullet") {
            put(QString(QChar(0x2022)));
          } else if (word == "lquote" || word == "rquote") {
            put(QString(QChar(word == "lquote" ? 0x2018 : 0x2019)));
          } else if (word == "ldblquote" || word == "rdblquote") {
            put(QString(QChar(word == "ldblquote" ? 0x201C : 0x201D)));
          } else if (word == "u") {
            if (st.skip) continue;
            int code = param < 0 ? param + 65536 : param;
            put(QString(QChar(static_cast<char16_t>(code))));
            skipChars = st.ucSkip;
            continue;
          } else if (word == "uc") {
            st.ucSkip = std::max(0, param);
          } else if (word == "bin") {
            // \binN is followed by N raw bytes, which are stepped over unread.
            pos_ += std::max(0, param);
          } else if (word == "ansicpg") {
            codePage_ = param;
          } else if (word == "b" || word == "i" || word == "ul" || word == "ulnone") {
            flush();
            const bool on = word == "ulnone" ? false : (!hasParam || param != 0);
            if (word == "b") st.bold = on;
            else if (word == "i") st.italic = on;
            else st.underline = on;
          } else if (word == "fs") {
            flush();
            if (hasParam && param > 0) st.halfPoints = param;
          } else if (word == "cf") {
            flush();
            st.color = param;
          } else if (word == "f") {
            // Inside the font table \fN only names the entry that the following text describes.
            if (inFontTable_ >= 0) {
              currentFont_ = param;
            } else {
              flush();
              st.font = param;
            }
          } else if (word == "plain") {
            flush();
            // \plain resets weight, slant, underline, size and colour but keeps the font.
            st.bold = st.italic = st.underline = false;
            st.halfPoints = 24;
            st.color = 0;
          } else if (word == "pard") {
            st.align = Qt::AlignLeft;
            // Alignment is a paragraph property, so the current block is reformatted immediately.
            setBlock();
          } else if (word == "qc" || word == "ql" || word == "qr" || word == "qj") {
            st.align = word == "qc"   ? Qt::AlignHCenter
                       : word == "qr" ? Qt::AlignRight
                       : word == "qj" ? Qt::AlignJustify
                                      : Qt::AlignLeft;
            setBlock();
          } else if (word == "fonttbl") {
            inFontTable_ = depth;
            st.skip = true;
          } else if (word == "colortbl") {
            inColorTable_ = depth;
            colors_.clear();
            // Entry 0 is an invalid colour, meaning the default. Each ";" appends the next entry.
            // Example: "{\colortbl;\red255\green0\blue0;}" leaves entry 0 invalid, makes entry 1
            // red and appends an unused entry 2; \cf1 then gives red text.
            colors_ << QColor();
            st.skip = true;
          } else if (inColorTable_ >= 0 && (word == "red" || word == "green" || word == "blue")) {
            QColor& col = colors_.last();
            // A component sets a colour to black first, so components that are not given stay 0.
            if (!col.isValid()) col = QColor(0, 0, 0);
            if (word == "red") col.setRed(std::clamp(param, 0, 255));
            else if (word == "green") col.setGreen(std::clamp(param, 0, 255));
            else col.setBlue(std::clamp(param, 0, 255));
          } else if (skippedDestination(word)) {
            st.skip = true;
          }
        } else if (d == '\'') {
          // A byte in the document's code page.
          if (pos_ + 2 < in_.size()) {
            const QByteArray hex = in_.mid(pos_ + 1, 2);
            bool ok = false;
            const int v = hex.toInt(&ok, 16);
            pos_ += 3;
            if (ok) put(decodeByte(static_cast<char>(v)));
          } else {
            pos_ = in_.size();
          }
        } else {
          ++pos_;
          if (d == '\\' || d == '{' || d == '}') put(QString(QChar(d)));
          else if (d == '~') put(QString(QChar(0xA0)));
          else if (d == '_') put(QString(QChar(0x2011)));
          else if (d == '\n' || d == '\r') {  // same as \par
            if (!st.skip) {
              flush();
              cursor_.insertBlock();
              setBlock();
            }
          }
        }
      } else if (c == '\r' || c == '\n') {
        // Raw line breaks in RTF source are formatting only and never reach the text.
        ++pos_;
      } else {
        // Plain text; in the font table it names the current font.
        const char ch = in_[pos_++];
        // Example: in "{\f0\fswiss Arial;}" the space ends \fswiss, "Arial" collects here, and ";"
        // stores it as font 0.
        if (inFontTable_ >= 0 && st.skip) {
          if (ch == ';') {
            fonts_[currentFont_] = fontName_.trimmed();
            fontName_.clear();
          } else {
            fontName_ += QChar::fromLatin1(ch);
          }
          continue;
        }
        if (inColorTable_ >= 0 && ch == ';') {
          colors_ << QColor();
          continue;
        }
        put(decodeByte(ch));
      }
    }
    flush();
  }

 private:
  QTextCharFormat charFormat(const State& st) const {
    QTextCharFormat f;
    f.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(st.italic);
    f.setFontUnderline(st.underline);
    f.setFontPointSize(st.halfPoints / 2.0);
    // Index 0, indices past the table and unset entries keep the document's default colour.
    if (st.color > 0 && st.color < colors_.size() && colors_[st.color].isValid()) f.setForeground(colors_[st.color]);
    if (fonts_.contains(st.font)) f.setFontFamilies({fonts_.value(st.font)});
    return f;
  }
  QString decodeByte(char b) const {
    const auto u = static_cast<unsigned char>(b);
    if (u < 0x80) return QString(QChar(u));
    // Bytes of 0x80 and above are decoded with the \ansicpg code page. An unknown code page falls
    // back to windows-1252, and without that decoder the byte's Latin-1 value is used.
    QStringDecoder dec(QByteArray("windows-") + QByteArray::number(codePage_));
    if (!dec.isValid()) dec = QStringDecoder("windows-1252");
    const QString s = dec.isValid() ? dec.decode(QByteArray(1, b)) : QString(QChar(u));
    return s;
  }

  // Only a reference is held, so the input must outlive the Reader; ReadRtf keeps it alive for the
  // whole run.
  const QByteArray& in_;
  qsizetype pos_ = 0;
  QTextCursor cursor_;
  int codePage_ = 1252;
  QList<QColor> colors_;
  int inColorTable_ = -1, inFontTable_ = -1;
  QMap<int, QString> fonts_;
  int currentFont_ = 0;
  QString fontName_;
};

}  // namespace

bool ReadRtf(const QByteArray& rtf, QTextDocument* doc) {
  // Input without the RTF prefix returns before clear, so the document keeps its old content.
  if (!rtf.startsWith("{\\rtf")) return false;
  doc->clear();
  Reader r(rtf, doc);
  r.run();
  return true;
}
