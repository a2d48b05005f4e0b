// What an UnzipExecParams record asks for, in C++ terms.
#pragma once

#include "EngineLib.h"

#include <string>
#include <vector>

namespace englib {

struct UnzipOptions {
  std::string archive;
  std::string password;
  std::vector<std::string> specs;  // empty: every member
  std::string nameCodePage;        // names without the UTF-8 flag; empty: the IBM437 rule
  int passwordRequests = 1;
  bool test = false;
  bool update = false;
  bool freshen = false;
  bool dirNames = false;
  bool overwrite = false;
  bool verbose = false;

  bool selects(const std::string& name) const;
};

bool readUnzipOptions(const UnzipExecParams& p, UnzipOptions& out, std::string& error);

}  // namespace englib
