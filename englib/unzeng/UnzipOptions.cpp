/*
 * Turns the C parameter record into UnzipOptions, rejecting a missing archive name or an
 * inconsistent spec list. It also decides whether a member name matches any of the wildcard specs.
 */
#include "UnzipOptions.h"

#include "Text.h"
#include "Wildcard.h"

#include <cstring>
#include <string>

namespace englib {

bool UnzipOptions::selects(const std::string& name) const {
  if (specs.empty()) return true;
  // Specs come with "/" for "\"; a Unix-made name may hold "\" itself.
  const bool backslash = name.find('\\') != std::string::npos;
  for (const auto& s : specs)
    if (wildcardMatch(s, name) || (backslash && wildcardMatch(s, slashes(name)))) return true;
  return false;
}

bool readUnzipOptions(const UnzipExecParams& p, UnzipOptions& o, std::string& error) {
  if (!p.ArchiveName || !*p.ArchiveName) {
    error = "no archive name given";
    return false;
  }
  if (p.SpecCount < 0 || (p.SpecCount > 0 && !p.Specs)) {
    error = "bad file specification list";
    return false;
  }
  o.archive = p.ArchiveName;
  // When takePassword fails, reading stops and the call returns false.
  if (p.Password && !takePassword(p.Password, o.password, error)) return false;
  for (int i = 0; i < p.SpecCount; ++i)
    if (p.Specs[i].Spec && *p.Specs[i].Spec) o.specs.push_back(slashes(p.Specs[i].Spec));
  // At most 64 characters are read, so no terminator is needed within that span.
  if (p.NameCodePage) o.nameCodePage.assign(p.NameCodePage, strnlen(p.NameCodePage, 64));
  // Clamped to 0..15; for example 20 becomes 15 and -3 becomes 0.
  o.passwordRequests = p.PasswordReqCount < 0 ? 0 : p.PasswordReqCount > 15 ? 15 : p.PasswordReqCount;
  o.test = p.Test != 0;
  o.update = p.Update != 0;
  // When both are set, update wins and freshen is off.
  o.freshen = p.Freshen != 0 && !o.update;
  o.dirNames = p.DirNames != 0;
  o.overwrite = p.Overwrite != 0;
  o.verbose = p.Verbose != 0 || p.Trace != 0;
  return true;
}

}  // namespace englib
