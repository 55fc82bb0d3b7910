// The mapping conventions of the VCL stand-in: how the framework's Pascal types look
// in C++. Every part of the stand-in and every package written against it uses these.
//
// - String is UTF-16 (the framework's `string`); AnsiString is 8-bit text in the ANSI
//   code page, which is UTF-8 here (ansi.h converts).
// - TDateTime counts days since 1899-12-30, the time of day as the fraction.
// - Set<E, N> is a Pascal set of the first N ordinals of the enumeration E, a bit mask
//   in the smallest unsigned type of N bits (so a set of up to 8 members is one byte).
// - Event<Sig> is an event property: a std::function with Assigned().
// - FormatArg is one argument of Format's `array of const`.
// Value types; no shared state.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vcl {

using String = std::u16string;
using AnsiString = std::string;
using TDateTime = double;

template <class E, unsigned N>
class Set {
  static_assert(std::is_enum_v<E>, "a set is a set of an enumeration");
  static_assert(N >= 1 && N <= 64, "a set holds 1 to 64 members");

 public:
  using Bits = std::conditional_t<(N <= 8), uint8_t,
                                  std::conditional_t<(N <= 16), uint16_t, std::conditional_t<(N <= 32), uint32_t, uint64_t>>>;

  constexpr Set() = default;
  constexpr Set(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  // The stored form (a record field, a registry value).
  static constexpr Set FromBits(Bits bits) {
    Set s;
    s.bits_ = static_cast<Bits>(bits & kAll);
    return s;
  }
  constexpr Bits ToBits() const { return bits_; }

  constexpr bool Contains(E member) const { return (bits_ & Bit(member)) != 0; }
  constexpr Set& Include(E member) {
    bits_ = static_cast<Bits>(bits_ | Bit(member));
    return *this;
  }
  constexpr Set& Exclude(E member) {
    bits_ = static_cast<Bits>(bits_ & ~Bit(member));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }

  friend constexpr Set operator+(Set a, Set b) { return FromBits(static_cast<Bits>(a.bits_ | b.bits_)); }
  friend constexpr Set operator-(Set a, Set b) { return FromBits(static_cast<Bits>(a.bits_ & ~b.bits_)); }
  friend constexpr Set operator*(Set a, Set b) { return FromBits(static_cast<Bits>(a.bits_ & b.bits_)); }
  friend constexpr bool operator==(Set a, Set b) = default;
  // Subset and superset, as Pascal's <= and >= on sets.
  friend constexpr bool operator<=(Set a, Set b) { return (a.bits_ & ~b.bits_) == 0; }
  friend constexpr bool operator>=(Set a, Set b) { return b <= a; }

 private:
  static constexpr Bits kAll = N == 64 ? static_cast<Bits>(~Bits{0}) : static_cast<Bits>((uint64_t{1} << N) - 1);
  // An ordinal past N has no bit: including it changes nothing.
  static constexpr Bits Bit(E member) {
    auto ordinal = static_cast<uint64_t>(member);
    return ordinal < N ? static_cast<Bits>(uint64_t{1} << ordinal) : Bits{0};
  }

  Bits bits_ = 0;
};

template <class Sig>
class Event : public std::function<Sig> {
 public:
  using std::function<Sig>::function;
  using std::function<Sig>::operator=;
  bool Assigned() const { return static_cast<bool>(*this); }
};

namespace detail {
// The character types; int8_t and uint8_t (signed and unsigned char) are numbers.
template <class T>
concept CharacterType = std::same_as<T, char> || std::same_as<T, char8_t> || std::same_as<T, char16_t> ||
                        std::same_as<T, char32_t> || std::same_as<T, wchar_t>;
// Integers that Format and Variant take as numbers: not bool, not characters.
template <class T>
concept NumberInteger = std::integral<T> && !std::same_as<T, bool> && !CharacterType<T>;
}  // namespace detail

// One argument of Format: an integer (%d, and the value of a '*'), a text (%s; 8-bit
// text is converted from the ANSI code page) or a pointer (%p). The texts are copied.
class FormatArg {
 public:
  template <detail::NumberInteger T>
    requires(sizeof(T) < 8 || std::is_signed_v<T>)
  FormatArg(T value) : value_(static_cast<int64_t>(value)) {}
  FormatArg(const String& text) : value_(text) {}
  FormatArg(std::u16string_view text) : value_(String(text)) {}
  FormatArg(const char16_t* text) : value_(String(text)) {}
  FormatArg(const AnsiString& text) : value_(text) {}
  FormatArg(const char* text) : value_(AnsiString(text)) {}
  FormatArg(const void* pointer) : value_(pointer) {}

  bool IsInteger() const { return std::holds_alternative<int64_t>(value_); }
  bool IsString() const { return std::holds_alternative<String>(value_); }
  bool IsAnsiString() const { return std::holds_alternative<AnsiString>(value_); }
  bool IsPointer() const { return std::holds_alternative<const void*>(value_); }
  // Each only for its own kind.
  int64_t Integer() const { return std::get<int64_t>(value_); }
  const String& Text() const { return std::get<String>(value_); }
  const AnsiString& AnsiText() const { return std::get<AnsiString>(value_); }
  const void* Pointer() const { return std::get<const void*>(value_); }

 private:
  std::variant<int64_t, String, AnsiString, const void*> value_;
};

}  // namespace vcl
