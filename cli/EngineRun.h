#pragma once
// One unattended engine operation for tovrik-cli: the component set up to
// print its messages on standard error, and the exit status worked out from
// what it reported.
#include <QString>

#include "ZipEngine.h"

namespace cli {

class EngineRun {
 public:
  // archive: as given on the command line; made absolute. The engine reads
  // its directory at once (a missing file is an empty directory).
  // nameEncoding: the engine's NameEncoding (empty: the IBM437 rule).
  EngineRun(const QString& archive, const QString& password, const QString& nameEncoding = QString());

  TZipEngine& engine() { return engine_; }
  // 0 everything succeeded, 1 some members failed or were skipped, 2 an error.
  int exitStatus() const;

 private:
  TZipEngine engine_;
  bool componentError_ = false;  // the component reported one of its errors
  bool fatalLibraryError_ = false;
  int memberProblems_ = 0;
  int formatErrors_ = 0;  // ENGINE_ERR_FORMAT messages
  int damagedSkips_ = 0;  // members skipped as damaged
};

}  // namespace cli
