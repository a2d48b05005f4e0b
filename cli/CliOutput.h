#pragma once
// Output helpers of tovrik-cli: one buffered writer for standard output,
// messages on standard error, and field formatting.
#include <QString>
#include <cstdint>
#include <string>

namespace cli {

// Collects output and writes it to stdout in large blocks.
class Out {
 public:
  Out();
  ~Out();
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  Out& operator<<(const QString& s);
  Out& operator<<(const char* s);
  Out& operator<<(char c);
  Out& operator<<(uint64_t v);
  void flush();
  // Appends raw bytes.
  void append(const char* p, size_t n);

 private:
  std::string buf_;
};

// A warning or error line on standard error, passed through terminalText.
void printError(const QString& text);

// Text that came from an archive (names, comments) made harmless for a
// terminal: control characters other than line feed and tab (escape
// sequences, carriage return, C1 controls, DEL) are written as \xHH.
QString terminalText(const QString& s);

// A name as one TSV field: backslash, tab, line breaks and other control
// characters are written as escapes (\\, \t, \n, \r, \xHH).
QString tsvField(const QString& s);
// 8 lower-case hexadecimal digits.
QString hex8(uint32_t v);
// The same into buf (at least 9 bytes); returns the length, 8.
size_t hex8(uint32_t v, char* buf);
// A DOS date-time as "YYYY-MM-DD HH:MM:SS" or "Unknown" into buf (at least
// 32 bytes); returns the length.
size_t dosTimeText(uint32_t dosDateTime, char* buf);

}  // namespace cli
