#include "ZipNames.h"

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

QString entryText(const TZipEngine& engine, std::string_view stored, std::string_view extra, uint16_t tag,
                  uint16_t flags, uint8_t hostSystem, uint8_t versionMadeBy) {
  return QString::fromStdString(zipformat::entryText(stored, extra, tag, flags, hostSystem, versionMadeBy,
                                                     ruleOf(engine.CodePage),
                                                     tovrik::oemCodePage().toStdString()));
}
