/*
 * Converts stored member names and comments to QString under the engine's CodePage setting and an
 * optional name encoding. NameRule::text either reads every string in a fixed encoding or, with
 * the encoding set to auto, keeps the strings that need a code page. settle then detects one
 * encoding from a sample of those strings and rewrites the matching entries. Kept strings get
 * their entry index by counting names, so text must see each header's name once, before that
 * header's comment.
 */
#include "ZipNames.h"

#include <algorithm>

#include "CodePage.h"
#include "ZipDirectory.h"
#include "ZipEngine.h"
#include "ZipDir.h"

namespace {

// cpAuto, and any value outside the three cases, gives the Auto rule.
zipformat::CodePageRule ruleOf(CodePageOpts o) {
  switch (o) {
    case cpNone: return zipformat::CodePageRule::None;
    case cpOEM: return zipformat::CodePageRule::Oem;
    case cpAuto: break;
  }
  return zipformat::CodePageRule::Auto;
}

}  // namespace

QString TZipEngine::ConvertOemName(const QByteArray& text, uint8_t hostSystem, uint8_t versionMadeBy) const {
  const std::string_view bytes(text.constData(), size_t(text.size()));
  // Bytes that the rule, host system and version mark as OEM-encoded go through the system OEM
  // code page; all other bytes are taken as UTF-8 through validUtf8.
  const std::string utf8 = zipformat::storedInOem(ruleOf(CodePage), hostSystem, versionMadeBy)
                               ? zipformat::oemToUtf8(bytes, tovrik::oemCodePage().toStdString())
                               : zipformat::validUtf8(bytes);
  return QString::fromStdString(utf8);
}

NameRule::NameRule(const TZipEngine& engine)
    : rule(ruleOf(engine.CodePage)), oemCodePage(tovrik::oemCodePage().toStdString()) {
  const QString choice = engine.NameEncoding.trimmed();
  // Only the word auto turns on detection, in any letter case and with surrounding blanks ignored.
  // Any other non-empty text becomes a fixed code page, and empty text leaves the rule alone.
  if (choice.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) detect = true;
  else if (!choice.isEmpty()) chosen = choice.toStdString();
}

QString NameRule::text(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags,
                       uint8_t hostSystem, uint8_t versionMadeBy) const {
  const bool isName = tag == zipformat::ExtraUnicodePath;
  if (isName) ++names_;
  if (!chosen.empty()) {
    if (!zipformat::needsCodePage(stored, extra, tag, flags))
      return QString::fromStdString(
          zipformat::entryText(stored, extra, tag, flags, hostSystem, versionMadeBy, rule, oemCodePage));
    return QString::fromStdString(zipformat::entryTextIn(stored, extra, tag, flags, chosen));
  }
  // A name the rule would read as UTF-8 and that is valid UTF-8 needs no guess.
  if (detect && names_ > 0 && zipformat::needsCodePage(stored, extra, tag, flags) &&
      (zipformat::storedInOem(rule, hostSystem, versionMadeBy) || zipformat::validUtf8(stored) != stored))
    pending_.push_back({names_ - 1, !isName, std::string(stored)});
  // Plain ASCII without a Unicode field comes out as it is under every rule.
  const bool ascii = std::all_of(stored.begin(), stored.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && (extra.empty() || !zipformat::unicodeExtraField(extra, tag, stored)))
    return QString::fromLatin1(stored.data(), qsizetype(stored.size()));
  return QString::fromStdString(
      zipformat::entryText(stored, extra, tag, flags, hostSystem, versionMadeBy, rule, oemCodePage));
}

std::string NameRule::settle(std::vector<ZipDirEntry>& entries) const {
  if (!chosen.empty()) return chosen;
  if (pending_.empty()) return {};
  // A sample of the names is enough for the guess.
  QByteArray sample;
  for (const Pending& p : pending_) {
    // The size check comes before appending, so the last string added can carry the sample past 64
    // KiB.
    if (sample.size() > (1 << 16)) break;
    sample.append(p.bytes.data(), qsizetype(p.bytes.size()));
    sample.append('\n');
  }
  const std::string found = tovrik::detectNameEncoding(sample).toStdString();
  if (!found.empty()) {
    for (const Pending& p : pending_) {
      if (p.entry >= entries.size()) continue;
      QString& target = p.comment ? entries[p.entry].Comment : entries[p.entry].Name;
      target = QString::fromStdString(zipformat::oemToUtf8(p.bytes, found));
    }
  }
  pending_.clear();
  return found;
}
