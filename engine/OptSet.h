#pragma once
// A set of enumeration values stored as bits (bit n for the value n), for
// the engine's option sets.
#include <cstdint>
#include <initializer_list>

template <typename E>
class OptSet {
 public:
  constexpr OptSet() = default;
  constexpr OptSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= bit(v);
  }
  static constexpr OptSet fromBits(uint32_t bits) {
    OptSet s;
    s.bits_ = bits;
    return s;
  }

  constexpr bool contains(E v) const { return (bits_ & bit(v)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr uint32_t bits() const { return bits_; }
  OptSet& include(E v) {
    bits_ |= bit(v);
    return *this;
  }
  OptSet& exclude(E v) {
    bits_ &= ~bit(v);
    return *this;
  }
  OptSet& operator+=(E v) { return include(v); }
  OptSet& operator-=(E v) { return exclude(v); }
  constexpr bool operator==(const OptSet&) const = default;

 private:
  static constexpr uint32_t bit(E v) { return uint32_t(1) << static_cast<int>(v); }
  uint32_t bits_ = 0;
};
