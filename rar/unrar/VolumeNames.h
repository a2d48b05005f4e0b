#pragma once
// Names of the volumes of a multi-volume set. New naming: name.part1.rar,
// name.part2.rar ... with any number of digits (the width is kept, and grows
// only when the number outgrows it). Old naming: name.rar, name.r00 ...
// name.r99, name.s00 ...
#include <string>

namespace unrar::volumes {

// true when the name has the .partN.rar form.
bool newNaming(const std::string& path);
// The name of the first volume of the set that path belongs to.
std::string firstVolume(const std::string& path);
// The name of the volume after path; empty when none can be formed.
std::string nextVolume(const std::string& path);

}  // namespace unrar::volumes
