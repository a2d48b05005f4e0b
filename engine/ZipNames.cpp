#include "ZipNames.h"

#include <algorithm>

#include "CodePage.h"
#include "ZipDirectory.h"
#include "ZipEng.h"

namespace {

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
  const std::string utf8 = zipformat::storedInOem(ruleOf(CodePage), hostSystem, versionMadeBy)
                               ? zipformat::oemToUtf8(bytes, tovrik::oemCodePage().toStdString())
                               : zipformat::validUtf8(bytes);
  return QString::fromStdString(utf8);
}

NameRule::NameRule(const TZipEngine& engine)
    : rule(ruleOf(engine.CodePage)), oemCodePage(tovrik::oemCodePage().toStdString()) {}

QString NameRule::text(std::string_view stored, std::string_view extra, uint16_t tag, uint16_t flags,
                       uint8_t hostSystem, uint8_t versionMadeBy) const {
  // Plain ASCII without a Unicode field comes out as it is under every rule.
  const bool ascii = std::all_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && (extra.empty() || !zipformat::unicodeExtraField(extra, tag, stored)))
    return QString::fromLatin1(stored.data(), qsizetype(stored.size()));
  return QString::fromStdString(
      zipformat::entryText(stored, extra, tag, flags, hostSystem, versionMadeBy, rule, oemCodePage));
}
