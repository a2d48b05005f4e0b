/*
 * Builds the engine with its input reader, forwards the OEM code page to a process-wide setting,
 * and raises events only when a handler is assigned.
 */
#include "ZipEng.h"

#include "CodePage.h"
#include "ZipInput.h"
#include "ZipSpan.h"

TZipEngine::TZipEngine() : inHandle_(std::make_unique<ZipInput>()) {}

TZipEngine::~TZipEngine() = default;

QString TZipEngine::OemCodePage() const { return tovrik::oemCodePage(); }

void TZipEngine::setOemCodePage(const QString& iconvName) { tovrik::setOemCodePage(iconvName); }

void TZipEngine::setZipFileName(const QString& name) {
  zipFileName_ = name;
  List();
}

int TZipEngine::EntryCount() const {
  // Gives 0 while no archive is named, whatever entries remain.
  return zipFileName_.isEmpty() ? 0 : int(entries_.size());
}

void TZipEngine::raiseDirUpdate() {
  if (OnDirUpdate) OnDirUpdate(this);
}

void TZipEngine::raiseMessage(int errCode, const QString& text) {
  if (OnMessage) OnMessage(this, errCode, text);
}
