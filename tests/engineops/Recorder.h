#pragma once
// A stand-in engine library for the component's tests: it reports the
// version it was built for, keeps a copy of every record it receives (the
// record's bytes and the texts it points to), and plays a script of
// callbacks, keeping what the component answered.
#include <cstdint>
#include <string>
#include <vector>

#include "EngineLib.h"

namespace recorder {

struct Texts {
  std::string archive;
  std::string password;
  bool hasPassword = false;
  std::string suffixes;
  bool hasSuffixes = false;
  std::string tempDir;
  bool hasTempDir = false;
  std::string comment;
  bool hasComment = false;
  std::vector<std::string> specs;
  std::vector<std::string> exclusions;
};

struct ZipCall {
  ZipExecParams record{};             // for version 151 and later
  std::vector<unsigned char> legacy;  // the whole ZipExecParamsLegacy below 151
  Texts texts;
};

struct UnzipCall {
  UnzipExecParams record{};
  std::vector<unsigned char> legacy;  // the whole UnzipExecParamsLegacy below 152
  Texts texts;
};

struct CallbackResult {
  EngineCallbackInfo after{};  // the record once the component returned
  int32_t returned = 0;
};

struct State {
  std::vector<ZipCall> zipCalls;
  std::vector<UnzipCall> unzipCalls;
  std::vector<EngineCallbackInfo> script;  // played on every exec call
  std::vector<CallbackResult> results;
  int32_t execResult = 1;
};

using StateFn = State* (*)();
inline constexpr const char* kStateName = "RecorderState";

}  // namespace recorder
