// Names of the parts of a volume set.
#include <gtest/gtest.h>

#include "VolumeNames.h"

namespace {

// Each row pairs a volume name with the first volume of its set and the volume after it.
TEST(UnrarVolumeNames, FirstAndNextForBothNamings) {
  struct Row {
    const char* name;
    const char* first;
    const char* next;
  };
  // The zero-padded width of the part number is kept (0003 to 0004). Old-style names run .rar,
  // .r00 up to .r99 and then .s00, and the letters keep their case.
  const Row rows[] = {
      {"a.part1.rar", "a.part1.rar", "a.part2.rar"},
      {"a.part0003.rar", "a.part0001.rar", "a.part0004.rar"},
      {"a.part09.rar", "a.part01.rar", "a.part10.rar"},
      {"a.part9.rar", "a.part1.rar", "a.part10.rar"},  // the width grows only when it must
      {"/x/y.Part2.RAR", "/x/y.Part1.RAR", "/x/y.Part3.RAR"},
      {"old.rar", "old.rar", "old.r00"},
      {"old.r00", "old.rar", "old.r01"},
      {"old.r09", "old.rar", "old.r10"},
      {"old.r99", "old.rar", "old.s00"},
      {"OLD.RAR", "OLD.RAR", "OLD.R00"},
      {"dots.part.rar", "dots.part.rar", "dots.part.r00"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(unrar::volumes::firstVolume(r.name), r.first);
    EXPECT_EQ(unrar::volumes::nextVolume(r.name), r.next);
  }
  // A name with no extension has no next volume.
  EXPECT_EQ(unrar::volumes::nextVolume("noext"), "");
}

}  // namespace
