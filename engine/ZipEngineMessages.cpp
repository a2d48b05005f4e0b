/*
 * Maps each numbered engine message to its English text and fills printf-like specifiers in it
 * from arguments. A constant table kept in ascending number order is searched by binary search.
 * text gives the row's text, or a fallback that names the missing number. format runs the row's
 * text through fill with one or two arguments. The EZipEngine constructors build their message
 * once through these functions and also keep a UTF-8 copy of it.
 */
#include "ZipEngineMessages.h"

#include "ZipEngError.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace zipmsg {
namespace {

// One catalogue row: the message number and its UTF-8 text, a string literal with static lifetime.
struct Entry {
  int id;
  const char* text;
};

// Sorted by number.
constexpr Entry kCatalogue[] = {
    {10101, "Fatal Error in ZipEng.DLL: abort exception"},
    {10102, "Error - no zip file specified!"},
    {10103, "Requested memory not available"},
    {10104, "Error - passwords do NOT match\nPassword ignored"},
    {10105, "Copying: "},
    {10150, "Error - no add password given"},
    {10151, "Error - no extract password given"},
    {10152, "OK"},
    {10153, "Cancel"},
    {10154, "Password"},
    {10155, "Enter the password:"},
    {10156, "Enter the password again:"},
    {10157, "Error - the password is longer than 80 bytes"},
    {10201, "Seek error reading Zip archive!"},
    {10202, "Unknown error in List() function"},
    {10203, "Warning - Error in zip structure!"},
    {10204, "Warning - Garbage at the end of the zipfile!"},
    {10205, "Warning - The entry count of the End Of Central Directory does not match the central directory!"},
    {10206, "Warning - More than one End Of Central Directory found; the first one that ends the file is used!"},
    {10301, "Error - no files to zip!"},
    {10302, "Unattended action not possible without a password"},
    {10303, "AddFreshen or AddUpdate not possible on a spanned archive"},
    {10304, "Error %d while creating an empty self-extracting archive"},
    {10401, "Error - no files selected for deletion"},
    {10501, "Fatal Error in UnzEng.DLL: abort exception"},
    {10502, "Warning - Unattended Extract: possible not all files extracted"},
    {10504, "Error - the extract folder cannot be entered: %s"},
    {10601, "ZIP DLL Loaded"},
    {10602, "ZipEngExec function not found in ZIPENG.DLL!"},
    {10603, "GetZipEngVersion function not found in ZIPENG.DLL!"},
    {10604, "ZIPENG.DLL not found!"},
    {10701, "UNZENG Loaded!"},
    {10702, "UnzEngExec function not found in UNZENG.DLL!"},
    {10703, "GetUnzEngVersion function not found in UNZENG.DLL!"},
    {10704, "UNZENG.DLL not found!"},
    {10801, "Error - The total size of the 3 text properties exceeds 245!"},
    {10802, "Error - ZIPSTUB.BIN not found!"},
    {10803, "Error: input file is not a zip file"},
    {10901, "Error - no .EXE file specified"},
    {10902, "Error: input file is not an .EXE file"},
    {10903, "Error determining the type of SFX archive"},
    {11001, "Input file does not exist"},
    {11002, "Zip file could not be opened"},
    {11003, "Not a valid drive: %s"},
    {11004, "Drive is NOT defined: %s"},
    {11005, "Volume label could not be set"},
    {11006, "Not enough memory to display MsgBox"},
    {11007, "User canceled operation"},
    {11008, "Seek error in input file"},
    {11009, "Creation of output file failed"},
    {11010, "Write error in output file"},
    {11011, "Error while reading the End Of Central Directory"},
    {11012, "Error while reading a local header"},
    {11013, "Error while reading a central header"},
    {11014, "A local header signature is wrong"},
    {11015, "A central header signature is wrong"},
    {11016, "Error while reading a local file name"},
    {11017, "Error while reading a central file name"},
    {11018, "Error while reading a local extra field"},
    {11019, "Error while reading a central extra field"},
    {11020, "Error while reading/writing a data descriptor area"},
    {11021, "Error while reading zipped data"},
    {11022, "Error while reading a file comment"},
    {11023, "Error while reading the archive comment"},
    {11024, "UnKnown error in function ReadSpan() or WriteSpan()"},
    {11025, "Unattended disk spanning not implemented"},
    {11026, "A local header not found in internal structure"},
    {11027, "Temporary file could not be created"},
    {11028, "Error while writing a local header"},
    {11029, "Error while writing a central header"},
    {11030, "Error while writing the End Of Central Directory"},
    {11031, "Error while reading a Extended Local signature"},
    {11032, "This disk has not enough free space available"},
    {11033, "Please insert last disk"},
    {11034, "Please insert disk volume %.1d of %.1d"},
    {11035, "\nin drive: %s"},
    {11036, "This archive is not a valid Zip archive"},
    {11037, "This is the first disk in a backup set,\nplease insert the last disk of this set"},
    {11038, "This is the %dth disk in a backup set,\nplease insert the last disk of this set"},
    {11039, "There is already a file %s\nDo you want to overwrite this file"},
    {11040, "ATTENTION: This is previous disk no %d!!!\nAre you sure you want to overwrite the contents"},
    {11041, "Error - Self extracting archives(.exe) can not be spanned"},
    {11042, "Error while copying a filename of a CEH structure"},
    {11043, "Seek error while skipping a EOC structure"},
    {11044, "Error while copying the zip archive comment"},
    {11045, "This is the first file in a backup set,\nplease choose the last file of this set"},
    {11046, "Please insert disk volume %.1d"},
    {11047, "Central directory"},
    {11060,
     "Error - a multi-volume set cannot be written over the archive it is made from, nor onto the removable disk that holds it"},
    {11061, "Error - the joined archive cannot be written over a volume of its own set"},
    {11062, "Error - writing a multi-volume set onto removable disks needs the udisks2 service, which is not running"},
};

// lower_bound finds the first row whose id is not below the one asked for, so the table must stay
// sorted by id, or lookups miss rows. An id without a row is rejected by the equality test: 10503
// lands on 10504 and gives null.
const Entry* find(int id) {
  auto it = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), id,
                             [](const Entry& e, int v) { return e.id < v; });
  return (it != std::end(kCatalogue) && it->id == id) ? it : nullptr;
}

using Arg = std::variant<QString, long long>;

// Fills %s, %d and %.Nd (N: the least number of digits) from the arguments
// in order; %% is a percent sign. A missing argument leaves the specifier.
QString fill(const QString& pattern, const std::vector<Arg>& args) {
  QString out;
  size_t next = 0;
  const qsizetype n = pattern.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = pattern[i];
    // Any character other than '%' is copied as it is, and so is a '%' that ends the pattern.
    if (c != u'%' || i + 1 >= n) {
      out += c;
      continue;
    }
    if (pattern[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    // For "%.3d", j steps past the '.' and reads the digits into precision (3), stopping on the
    // 'd'. A bare "%d" or "%s" leaves precision at 0.
    qsizetype j = i + 1;
    int precision = 0;
    if (pattern[j] == u'.') {
      ++j;
      while (j < n && pattern[j].isDigit()) precision = precision * 10 + pattern[j++].digitValue();
    }
    // For an unknown letter such as "%x", or when the arguments are used up, only the '%' is
    // written. The loop then resumes at the next character, so "x" or ".1d" comes out as plain
    // text and no argument is consumed.
    if (j >= n || (pattern[j] != u's' && pattern[j] != u'd') || next >= args.size()) {
      out += c;
      continue;
    }
    const Arg& a = args[next++];
    if (pattern[j] == u's') {
      // %s prints a number argument in decimal. %d takes text through toLongLong, which gives 0
      // when the text is not a number.
      out += std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString::number(std::get<long long>(a));
    } else {
      const long long v = std::holds_alternative<long long>(a) ? std::get<long long>(a)
                                                               : std::get<QString>(a).toLongLong();
      // The magnitude is padded before the sign is added. So 7 with precision 3 gives "007", and
      // -5 gives "-005" rather than "0-5".
      QString digits = QString::number(v < 0 ? -v : v);
      if (digits.size() < precision) digits = QString(precision - digits.size(), u'0') + digits;
      out += (v < 0 ? QStringLiteral("-") : QString()) + digits;
    }
    // The loop's ++i then moves past the conversion letter.
    i = j;
  }
  return out;
}

// For a number with no row, the fallback is returned as it is, and the arguments are dropped.
QString formatted(int id, const std::vector<Arg>& args) {
  const Entry* e = find(id);
  if (!e) return text(id);
  return fill(QString::fromUtf8(e->text), args);
}

}  // namespace

// Only an exact id match counts, so the gaps in the numbering (10106 to 10149, for one) all give
// false.
bool has(int id) { return find(id) != nullptr; }

// The catalogue's bytes are decoded as UTF-8 on each call, so every caller gets its own QString.
QString text(int id) {
  if (const Entry* e = find(id)) return QString::fromUtf8(e->text);
  // The fallback still tells the user which number was asked for, e.g. "...Missing String ID is:
  // 10503".
  return QStringLiteral("Message catalogue is probably not linked to the executable\nMissing String ID is: ") +
         QString::number(id);
}

// The vector holds the arguments in the order they fill the specifiers.
QString format(int id, const QString& arg) { return formatted(id, {arg}); }
QString format(int id, long long arg) { return formatted(id, {arg}); }
// For texts with two numbers, such as 11034 "Please insert disk volume %.1d of %.1d"; with 2 and 5
// it reads "volume 2 of 5".
QString format(int id, long long arg1, long long arg2) { return formatted(id, {arg1, arg2}); }

}  // namespace zipmsg

// The engine's failure carries its catalogue text, formatted once when thrown.
EZipEngine::EZipEngine(int id, bool display)
    : id_(id), display_(display), text_(zipmsg::text(id)), utf8_(text_.toUtf8()) {}

// The int is widened to long long and formatted through format(int, long long), and display_ is
// set to true without asking the caller.
EZipEngine::EZipEngine(int id, int arg)
    : id_(id), display_(true), text_(zipmsg::format(id, arg)), utf8_(text_.toUtf8()) {}

// The argument fills a %s, as in 11003 "Not a valid drive: %s". A message number without a row
// gives the fallback text unformatted.
EZipEngine::EZipEngine(int id, const QString& arg)
    : id_(id), display_(true), text_(zipmsg::format(id, arg)), utf8_(text_.toUtf8()) {}
