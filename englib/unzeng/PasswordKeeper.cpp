#include "PasswordKeeper.h"

#include <algorithm>
#include <cstring>

namespace englib {

namespace {
// Writers use the CRC's high byte, or with a data descriptor the time's;
// some use the CRC either way, so both are accepted (the CRC check decides).
std::optional<MemberCipher> unlock(const std::string& pw, const CentralEntry& e, const uint8_t* header) {
  if (e.aes()) {
    // The 2-byte verifier lets one wrong password in 65,536 through; the
    // authentication code catches it.
    AesCipher c(pw, e.aesStrength, header);
    if (std::memcmp(c.verifier(), header + aesSaltSize(e.aesStrength), kAesVerifierSize) != 0) return std::nullopt;
    return MemberCipher{std::nullopt, std::move(c)};
  }
  PkCipher c(pw);
  uint8_t copy[kCryptHeaderSize];
  std::copy(header, header + kCryptHeaderSize, copy);
  c.decrypt(copy, kCryptHeaderSize);
  uint8_t last = copy[kCryptHeaderSize - 1];
  if (last == e.cryptCheckByte() || last == uint8_t(e.crc >> 24)) return MemberCipher{c, std::nullopt};
  return std::nullopt;
}
}  // namespace

PasswordKeeper::PasswordKeeper(const std::string& recordPassword, int requests) : requests_(requests) {
  if (!recordPassword.empty()) known_.push_back(recordPassword);
}

std::optional<MemberCipher> PasswordKeeper::tryKnown(const CentralEntry& e, const uint8_t* header) const {
  for (const auto& pw : known_)
    if (auto c = unlock(pw, e, header)) return c;
  return std::nullopt;
}

std::optional<MemberCipher> PasswordKeeper::ask(const CentralEntry& e, const uint8_t* header, Reporter& r) {
  int remaining = requests_;
  while (remaining > 0 && !stopAsking_) {
    Reporter::PasswordReply reply = r.askPassword(e.name, false, remaining);
    if (r.cancelled() || !reply.given) {
      stopAsking_ = true;
      break;
    }
    remaining = std::min(remaining, reply.remaining) - 1;
    if (auto c = unlock(reply.password, e, header)) {
      known_.insert(known_.begin(), reply.password);
      return c;
    }
  }
  return std::nullopt;
}

}  // namespace englib
