// Extract and test while a RAR archive is open. The RAR engine is not part
// of this build, so both commands say so instead of acting on a ZIP archive.
#include "Prompts.h"
#include "mainunit.h"

namespace {
void refuse() {
  tovrik::prompts().message(tovrik::PromptKind::Error, QString(),
                            QStringLiteral("Tovrik don't support this action on RAR files!"), tovrik::BtnOk);
}
}  // namespace

void TMainform::RarExtract() { refuse(); }
void TMainform::RarTestArchive() { refuse(); }
