// The two operations of libzipeng.  Each returns the number of members
// added (files and folder entries) or deleted; 0 when nothing changed.
#pragma once

#include "Reporter.h"
#include "ZipOptions.h"

#include <cstdint>

namespace englib {

int32_t runAdd(const ZipOptions& options, Reporter& reporter);
int32_t runDelete(const ZipOptions& options, Reporter& reporter);

}  // namespace englib
