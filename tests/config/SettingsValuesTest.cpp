// Integer and colour values as the settings file holds them.
#include <gtest/gtest.h>

#include "SettingsFile.h"
#include "WinColor.h"

namespace {

// One text as the settings file may hold it, whether ParseInteger accepts it, and the value it
// must then produce.
struct IntegerCase {
  const char* text;
  bool ok;
  int value;
};

class ParseIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

// The variable starts at 12345 so the second check also proves that a rejected text leaves the
// output untouched, while an accepted one overwrites it.
TEST_P(ParseIntegerTest, ReadsAsTheFileWritesIt) {
  const IntegerCase& c = GetParam();
  int v = 12345;
  EXPECT_EQ(ParseInteger(QString::fromUtf8(c.text), v), c.ok) << c.text;
  EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
}

// Decimal, 0x/0X and $ hexadecimal are all read as 32 bits and then as a signed int: $80000005 is
// 2147483653, minus 2^32 gives -2147483643, and $FFFFFFFF gives -1. Surrounding spaces and a
// leading + are accepted. 2147483648 is rejected because it overflows, $100000000 because it needs
// 33 bits, and a prefix with no digits or a stray letter also fails.
INSTANTIATE_TEST_SUITE_P(Texts, ParseIntegerTest,
                         ::testing::Values(IntegerCase{"9", true, 9}, IntegerCase{"-2147483643", true, -2147483643},
                                           IntegerCase{"0x5", true, 5}, IntegerCase{"0X1f", true, 31},
                                           IntegerCase{"$10", true, 16}, IntegerCase{"$FFFFFFFF", true, -1},
                                           IntegerCase{"$80000005", true, -2147483643}, IntegerCase{" 7 ", true, 7},
                                           IntegerCase{"+3", true, 3}, IntegerCase{"yes", false, 0},
                                           IntegerCase{"", false, 0}, IntegerCase{"5a", false, 0},
                                           IntegerCase{"0x", false, 0}, IntegerCase{"$", false, 0},
                                           IntegerCase{"$1G", false, 0}, IntegerCase{"1.5", false, 0},
                                           IntegerCase{"2147483648", false, 0}, IntegerCase{"$100000000", false, 0},
                                           IntegerCase{"\xd9\xa3", false, 0}));  // an Arabic-Indic three

struct ColorCase {
  int value;
  QColor color;
};

class ColorValueTest : public ::testing::TestWithParam<ColorCase> {};

// Each case is checked both ways, so the conversion must round-trip.
TEST_P(ColorValueTest, BlueGreenRedOrder) {
  const ColorCase& c = GetParam();
  EXPECT_EQ(ColorFromValue(c.value), c.color) << c.value;
  EXPECT_EQ(ValueFromColor(c.color), c.value) << c.value;
}

// The low byte is red, then green, then blue. For example, 8421376 is 0x808000, which gives red 0,
// green 0x80 and blue 0x80.
INSTANTIATE_TEST_SUITE_P(Colors, ColorValueTest,
                         ::testing::Values(ColorCase{8421376, QColor(0, 128, 128)},  // teal, the header default
                                           ColorCase{255, QColor(255, 0, 0)}, ColorCase{0xFF0000, QColor(0, 0, 255)},
                                           ColorCase{0x00FF00, QColor(0, 255, 0)}, ColorCase{0, QColor(0, 0, 0)}));

}  // namespace
