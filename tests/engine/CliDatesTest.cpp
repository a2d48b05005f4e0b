// MS-DOS date-time words that name no real moment (31 February, day 0, month
// 13, hour 24, ...) list as "Unknown" and leave an extracted file's time
// unset, in ZIP and RAR 4 archives alike; real ones (29 February of a leap
// year) list and extract as stored.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <zlib.h>

#include <ctime>
#include <map>
#include <string>

#include "DosDateTime.h"
#include "RarWriter.h"
#include "ZipFixture.h"

namespace {

// Packs the fields as they are, whatever they say: the words below must be
// able to hold nonsense.
constexpr uint32_t word(int year, int month, int day, int hour, int minute, int second) {
  return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 | uint32_t(hour) << 11 |
         uint32_t(minute) << 5 | uint32_t(second / 2);
}

// The decoder and encoder work at compile time.
static_assert(zipformat::decodeDosDateTime(word(2024, 2, 29, 13, 45, 10)).has_value());
static_assert(!zipformat::decodeDosDateTime(word(2023, 2, 29, 13, 45, 10)).has_value());
static_assert(zipformat::encodeDosDateTime({2024, 2, 29, 13, 45, 11}) == word(2024, 2, 29, 13, 45, 10));
static_assert(zipformat::encodeDosDateTime({1979, 12, 31, 23, 59, 58}) == word(1980, 1, 1, 0, 0, 0));
static_assert(zipformat::encodeDosDateTime({2150, 6, 1, 0, 0, 0}) == word(2107, 6, 1, 0, 0, 0));

struct DosWord {
  const char* title;
  uint32_t word;
  const char* listed;  // the Modified column: the moment, or "Unknown"
};

const DosWord kWords[] = {
    {"29 February of a leap year", word(2024, 2, 29, 13, 45, 10), "2024-02-29 13:45:10"},
    {"29 February of 2000 (divisible by 400)", word(2000, 2, 29, 8, 0, 0), "2000-02-29 08:00:00"},
    {"29 February of a common year", word(2023, 2, 29, 13, 45, 10), "Unknown"},
    {"29 February of 2100 (divisible by 100)", word(2100, 2, 29, 0, 0, 0), "Unknown"},
    {"31 February", word(2021, 2, 31, 12, 0, 0), "Unknown"},
    {"31 April", word(2021, 4, 31, 12, 0, 0), "Unknown"},
    {"31 December, last moment of the range", word(2107, 12, 31, 23, 59, 58), "2107-12-31 23:59:58"},
    {"day 0", word(2021, 6, 0, 12, 0, 0), "Unknown"},
    {"month 0", word(2021, 0, 10, 12, 0, 0), "Unknown"},
    {"month 13", word(2021, 13, 1, 12, 0, 0), "Unknown"},
    {"hour 24", word(2021, 6, 15, 24, 0, 0), "Unknown"},
    {"minute 60", word(2021, 6, 15, 12, 60, 0), "Unknown"},
    {"seconds field 30 (60 seconds)", word(2021, 6, 15, 12, 0, 60), "Unknown"},
    {"all zero", 0, "Unknown"},
};

QString memberName(size_t i) { return QStringLiteral("m%1.txt").arg(i, 2, 10, QLatin1Char('0')); }

struct CliRun {
  int exitCode;
  QString out;
  QString err;
};

// program: tovrik-cli unless given (a self-extractor); its trash is the
// test's own.
CliRun cli(const QStringList& args, const QString& program = QStringLiteral(TOVRIK_CLI_PATH),
           const QString& trashHome = QString()) {
  QProcess p;
  if (!trashHome.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), trashHome);
    p.setProcessEnvironment(env);
  }
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The stored moment as local time, as the program reads it.
time_t localMoment(const char* listed) {
  tm t{};
  EXPECT_EQ(
      std::sscanf(listed, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec), 6);
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  return mktime(&t);
}

QByteArray zipWithEveryWord() {
  std::vector<fx::Member> members;
  for (size_t i = 0; i < std::size(kWords); ++i) {
    fx::Member m = fx::member(memberName(i).toLatin1(), "x");
    m.dosDateTime = kWords[i].word;
    members.push_back(m);
  }
  return fx::build(members).bytes;
}

// A RAR 4 archive whose file headers carry the words: the writer stores a
// Unix time, so each header's FTIME is replaced and its CRC made again.
std::string rar4WithEveryWord() {
  std::vector<rarwriter::Entry> entries;
  for (size_t i = 0; i < std::size(kWords); ++i) entries.push_back(rarwriter::file(memberName(i).toStdString(), "x"));
  std::string rar = rarwriter::write(entries, {.format = rarwriter::Format::Rar4});
  auto le16 = [&](size_t at) { return size_t(uint8_t(rar[at])) | size_t(uint8_t(rar[at + 1])) << 8; };
  auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
  size_t pos = 7 + 13;  // behind the signature and the main header
  for (size_t i = 0; i < std::size(kWords); ++i) {
    EXPECT_EQ(uint8_t(rar[pos + 2]), 0x74);
    const size_t headerSize = le16(pos + 5), packed = le32(pos + 7);
    for (int b = 0; b < 4; ++b) rar[pos + 20 + size_t(b)] = char(kWords[i].word >> (8 * b));
    const uint16_t crc = uint16_t(crc32(0, reinterpret_cast<const Bytef*>(rar.data() + pos + 2), uInt(headerSize - 2)));
    rar[pos] = char(crc & 0xFF);
    rar[pos + 1] = char(crc >> 8);
    pos += headerSize + packed;
  }
  return rar;
}

class CliDates : public ::testing::TestWithParam<const char*> {
 protected:
  QString archive() {
    const QString kind = QLatin1String(GetParam());
    if (kind == QLatin1String("zip")) return fx::writeFile(dir, QStringLiteral("dates.zip"), zipWithEveryWord());
    if (kind == QLatin1String("sfx")) {
      // The self-extractor made of the same ZIP archive sets the times itself.
      const QString zip = fx::writeFile(dir, QStringLiteral("dates.zip"), zipWithEveryWord());
      const CliRun made = cli({QStringLiteral("sfx"), zip}, QStringLiteral(TOVRIK_CLI_PATH), dir.filePath("share"));
      EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
      return dir.filePath(QStringLiteral("dates.exe"));
    }
    const std::string rar = rar4WithEveryWord();
    return fx::writeFile(dir, QStringLiteral("dates.rar"), QByteArray(rar.data(), qsizetype(rar.size())));
  }
  QTemporaryDir dir;
};

// The list and the extraction read each word the same way: a moment the
// list shows is the extracted file's time, and "Unknown" leaves that time
// unset (the file is dated when it was made).
TEST_P(CliDates, ListAndExtractionReadEveryWordAlike) {
  const QString path = archive();
  const CliRun list = cli({QStringLiteral("l"), QStringLiteral("--tsv"), path});
  ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
  std::map<QString, QString> modified;
  for (const QString& line : list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() >= 6) modified[fields[0]] = fields[5];
  }

  const QString out = dir.filePath(QStringLiteral("out"));
  const time_t before = time(nullptr);
  const CliRun x = QLatin1String(GetParam()) == QLatin1String("sfx")
                       ? cli({QStringLiteral("-d"), out, QStringLiteral("-y")}, path)
                       : cli({QStringLiteral("x"), path, QStringLiteral("-d"), out});
  const time_t after = time(nullptr);
  ASSERT_EQ(x.exitCode, 0) << x.err.toStdString();

  for (size_t i = 0; i < std::size(kWords); ++i) {
    SCOPED_TRACE(kWords[i].title);
    EXPECT_EQ(modified[memberName(i)], kWords[i].listed);
    struct stat st {};
    ASSERT_EQ(::stat(QDir(out).filePath(memberName(i)).toLocal8Bit().constData(), &st), 0);
    if (QLatin1String(kWords[i].listed) == QLatin1String("Unknown")) {
      // Made now: not a date that mktime rolled over into the next month.
      EXPECT_GE(st.st_mtime, before - 1);
      EXPECT_LE(st.st_mtime, after + 1);
    } else {
      EXPECT_EQ(st.st_mtime, localMoment(kWords[i].listed));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CliDates, ::testing::Values("zip", "rar4", "sfx"));

}  // namespace
