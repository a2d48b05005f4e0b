// Passwords for encrypted members: the record's password first, then the
// passwords that worked before, then up to the allowed number of requests
// through the callback.
#pragma once

#include "MemberCipher.h"
#include "Reporter.h"
#include "ZipFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace englib {

class PasswordKeeper {
 public:
  PasswordKeeper(const std::string& recordPassword, int requests);
  // A cipher ready for the member's data (its header consumed); header
  // holds the cryptHeaderSize(e) bytes in front of the data.
  std::optional<MemberCipher> tryKnown(const CentralEntry& e, const uint8_t* header) const;
  // Asks through the callback; nullopt when no given password fits.
  std::optional<MemberCipher> ask(const CentralEntry& e, const uint8_t* header, Reporter& r);
  bool mayAsk() const { return requests_ > 0 && !stopAsking_; }

 private:
  std::vector<std::string> known_;
  int requests_;
  bool stopAsking_ = false;
};

}  // namespace englib
