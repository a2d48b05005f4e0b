// Small text helpers shared by both libraries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace englib {

bool isAscii(std::string_view s);
bool isValidUtf8(std::string_view s);
// Copies s into dst (capacity bytes including the terminator), cutting at a
// UTF-8 character boundary when it does not fit.
void copyText(char* dst, size_t capacity, std::string_view s);
// Replaces every backslash with a slash.
std::string slashes(std::string_view s);
std::string lowerAscii(std::string_view s);
std::string errnoText(int err);
// A password from the interface record into out; false (with error set)
// when it is longer than the record allows: cut short, it would open the
// archive with any of its prefixes, or not with the one it was made with.
bool takePassword(const char* password, std::string& out, std::string& error);

}  // namespace englib
