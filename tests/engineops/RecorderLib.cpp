// Built once per library version (RECORDER_VERSION), as libzipeng.so and
// libunzeng.so in a folder of its own. RECORDER_NO_EXEC leaves out the exec
// exports.
#include <cstring>

#include "Recorder.h"

namespace {

// A function-local static gives each loaded library one State, created on first use; RecorderState
// hands out its address so the tests can script it and read it back.
recorder::State& state() {
  static recorder::State s;
  return s;
}

// Null becomes an empty string, so the has* flags are what tell a null pointer from an empty text.
std::string copyText(const char* p) { return p ? std::string(p) : std::string(); }

template <typename R>
void playScript(const R* params) {
  // The whole script replays on every exec call; each step is copied and given the record's Caller
  // before it goes to the component's callback.
  for (const EngineCallbackInfo& step : state().script) {
    EngineCallbackInfo info = step;
    info.Caller = params->Caller;
    const int32_t r = params->Callback(&info);
    state().results.push_back({info, r});
    // An answer of -1 stops the rest of the script for this call.
    if (r == -1) break;
  }
}

}  // namespace

extern "C" {

ENGINE_EXPORT recorder::State* RecorderState() { return &state(); }

ENGINE_EXPORT int32_t GetZipEngVersion() { return RECORDER_VERSION; }
ENGINE_EXPORT int32_t GetUnzEngVersion() { return RECORDER_VERSION; }

#ifndef RECORDER_NO_EXEC
// Texts are copied while the call runs; then the record is read in whichever layout this build's
// version implies.
ENGINE_EXPORT int32_t ZipEngExec(ZipExecParams* p) {
  recorder::ZipCall call;
  recorder::Texts& t = call.texts;
  t.archive = copyText(p->ArchiveName);
  t.hasPassword = p->Password != nullptr;
  // Reads at most ENGINE_PASSWORD_MAX + 1 bytes, so an overlong password shows up as one byte
  // longer than the limit rather than being read without bound.
  if (p->Password) t.password.assign(p->Password, strnlen(p->Password, ENGINE_PASSWORD_MAX + 1));
  t.hasSuffixes = p->StoreSuffixes != nullptr;
  t.suffixes = copyText(p->StoreSuffixes);
  // Below the minimum version the same pointer is treated as the legacy layout, and its raw bytes
  // are kept whole.
  if (RECORDER_VERSION < ENGINE_ZIP_RECORD_MIN_VERSION) {
    auto* legacy = reinterpret_cast<ZipExecParamsLegacy*>(p);
    const auto* bytes = reinterpret_cast<const unsigned char*>(legacy);
    call.legacy.assign(bytes, bytes + sizeof(ZipExecParamsLegacy));
    // In the legacy layout each Specs entry is a bare text pointer; in the current one it sits in
    // a Spec member.
    for (int i = 0; i < legacy->SpecCount; ++i) t.specs.push_back(copyText(legacy->Specs[i]));
  } else {
    // The record is kept by value, while the texts it points to are captured separately.
    call.record = *p;
    t.hasTempDir = p->TempDir != nullptr;
    t.tempDir = copyText(p->TempDir);
    t.hasComment = p->Comment != nullptr;
    t.comment = copyText(p->Comment);
    for (int i = 0; i < p->SpecCount; ++i) t.specs.push_back(copyText(p->Specs[i].Spec));
    for (int i = 0; i < p->ExclCount; ++i) t.exclusions.push_back(copyText(p->ExclSpecs[i]));
  }
  // The call is stored before the script plays, so it is recorded even when a callback cancels.
  state().zipCalls.push_back(std::move(call));
  playScript(p);
  // Defaults to 1 unless a test changes execResult.
  return state().execResult;
}

ENGINE_EXPORT int32_t UnzEngExec(UnzipExecParams* p) {
  recorder::UnzipCall call;
  recorder::Texts& t = call.texts;
  t.archive = copyText(p->ArchiveName);
  t.hasPassword = p->Password != nullptr;
  // Unlike zip, the extract password is read up to its terminator with no length bound.
  t.password = copyText(p->Password);
  if (RECORDER_VERSION < ENGINE_UNZIP_RECORD_MIN_VERSION) {
    auto* legacy = reinterpret_cast<UnzipExecParamsLegacy*>(p);
    const auto* bytes = reinterpret_cast<const unsigned char*>(legacy);
    call.legacy.assign(bytes, bytes + sizeof(UnzipExecParamsLegacy));
    for (int i = 0; i < legacy->SpecCount; ++i) t.specs.push_back(copyText(legacy->Specs[i]));
  } else {
    call.record = *p;
    for (int i = 0; i < p->SpecCount; ++i) t.specs.push_back(copyText(p->Specs[i].Spec));
  }
  state().unzipCalls.push_back(std::move(call));
  playScript(p);
  return state().execResult;
}
#endif
}
