#pragma once
// Every number in a container file is little-endian, whatever the machine:
// GetLE and PutLE are the one way the store reads and writes them.  Compilers
// turn the byte loops into single loads and stores.
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qv {

namespace detail {

template <class T>
concept LENumber = (std::integral<T> && !std::same_as<T, bool>) || std::same_as<T, float>;

template <class T>
struct LEBitsOf : std::make_unsigned<T> {};
template <>
struct LEBitsOf<float> {
  using type = uint32_t;
};
template <class T>
using LEBits = typename LEBitsOf<T>::type;

}  // namespace detail

template <detail::LENumber T>
T GetLE(const uint8_t* p) {
  using U = detail::LEBits<T>;
  U v = 0;
  for (size_t i = sizeof(U); i-- > 0;) v = static_cast<U>(v << 8 | p[i]);
  return std::bit_cast<T>(v);
}

template <detail::LENumber T>
void PutLE(uint8_t* p, T value) {
  auto v = std::bit_cast<detail::LEBits<T>>(value);
  for (size_t i = 0; i < sizeof v; ++i, v = static_cast<decltype(v)>(v >> 8))
    p[i] = static_cast<uint8_t>(v);
}

}  // namespace qv
