// The exports of libunzeng.so.
#include "EngineLib.h"
#include "Extractor.h"
#include "Reporter.h"
#include "UnzipOptions.h"

#include <new>

using namespace englib;

extern "C" ENGINE_EXPORT int32_t ENGINE_CALL GetUnzEngVersion(void) { return ENGINE_LIB_VERSION; }

extern "C" ENGINE_EXPORT int32_t ENGINE_CALL UnzEngExec(UnzipExecParams* p) {
  // With no record there is no callback to report through, so the call just returns 0.
  if (!p) return 0;
  // The reporter is made first, so option errors and caught exceptions can reach the callback;
  // Trace also turns on verbose output.
  Reporter reporter(p->Callback, p->Handle, p->Caller, false, p->Verbose != 0 || p->Trace != 0);
  try {
    UnzipOptions options;
    std::string error;
    if (!readUnzipOptions(*p, options, error)) {
      reporter.message(ENGINE_ERR_PARAM, error);
      return 0;
    }
    return Extractor(options, reporter).run();
  } catch (const std::bad_alloc&) {
    reporter.message(ENGINE_ERR_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    reporter.message(ENGINE_ERR_READ, std::string("internal error: ") + e.what());
  }
  return 0;
}
