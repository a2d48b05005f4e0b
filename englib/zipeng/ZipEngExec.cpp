// The exports of libzipeng.so.
#include "EngineLib.h"
#include "Operations.h"
#include "Reporter.h"
#include "ZipOptions.h"

#include <cstdlib>
#include <new>
#include <sys/stat.h>

using namespace englib;

extern "C" ENGINE_EXPORT int32_t ENGINE_CALL GetZipEngVersion(void) { return ENGINE_LIB_VERSION; }

// Runs one add or delete described by the record and returns the number of members changed. A null
// record, unusable options or a caught exception all give 0, reported through the callback where a
// reporter exists.
extern "C" ENGINE_EXPORT int32_t ENGINE_CALL ZipEngExec(ZipExecParams* p) {
  // A null record returns before any reporter is made, so nothing is reported.
  if (!p) return 0;
  Reporter reporter(p->Callback, p->Handle, p->Caller, true, p->Verbose != 0 || p->Trace != 0);
  try {
    ZipOptions options;
    std::string error;
    if (!readZipOptions(*p, options, error)) {
      reporter.message(ENGINE_ERR_PARAM, error);
      return 0;
    }
    // An archive reached through a symbolic link is updated where the link
    // points; the link stays as it is.
    struct stat st {};
    if (::lstat(options.archive.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // realpath resolves the whole chain of links. If it fails, the link's own path is kept and
      // used.
      if (char* real = ::realpath(options.archive.c_str(), nullptr)) {
        options.archive = real;
        std::free(real);
      }
    }
    return options.deleting ? runDelete(options, reporter) : runAdd(options, reporter);
  } catch (const std::bad_alloc&) {
    reporter.message(ENGINE_ERR_MEMORY, "out of memory; the archive was not changed");
  } catch (const std::exception& e) {
    reporter.message(ENGINE_ERR_WRITE, std::string("internal error: ") + e.what());
  }
  return 0;
}
