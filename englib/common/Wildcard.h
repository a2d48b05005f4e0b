// File-name patterns: "*" matches any run of characters (also across "/"),
// "?" one character; everything else matches itself.  "*.*" matches every
// name, also names without a dot, as on the systems that made it a habit.
#pragma once

#include <string>
#include <string_view>

namespace englib {

bool hasWildcards(std::string_view pattern);
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace englib
