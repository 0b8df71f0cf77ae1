/*
 * Computes the checksum types the header declares: type 0 folds the buffer's little-endian words
 * together by XOR, and type 1 runs a table-driven CRC-16 whose table is built at compile time.
 * CheckCRC compares either result with a stored value.
 */
#include "Sfspassword.h"

#include <array>

#include "SFSLittleEndian.h"

namespace qv {

namespace {

// Two words at a time: the XOR of 64-bit little-endian pairs folds to the XOR
// of their 32-bit halves.
uint32_t XorWords(const uint8_t* p, uint32_t length) {
  // Words are counted as length / 4; e.g. length 14 gives 3 words, with one 8-byte read covering
  // bytes 0-7, one 4-byte read covering 8-11, and bytes 12-13 ignored.
  const uint32_t words = length / 4;
  uint64_t acc = 0;
  uint32_t i = 0;
  for (; i + 2 <= words; i += 2) acc ^= GetLE<uint64_t>(p + i * 4);
  uint32_t result = static_cast<uint32_t>(acc) ^ static_cast<uint32_t>(acc >> 32);
  if (i < words) result ^= GetLE<uint32_t>(p + i * 4);
  return result;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint16_t c = static_cast<uint16_t>(n);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kCrc16Table = MakeCrc16Table();

uint32_t Crc16Arc(const uint8_t* p, uint32_t length) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc16Table[(crc ^ p[i]) & 0xFF];
  return crc;
}

}  // namespace

uint32_t CountCRC(const void* buffer, uint32_t length, uint8_t type) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  switch (type) {
    case 0:
      return XorWords(p, length);
    case 1:
      return Crc16Arc(p, length);
    default:
      return 0;
  }
}

bool CheckCRC(const void* buffer, uint32_t length, uint8_t type, uint32_t stored) {
  // Unknown types pass without anything being computed.
  if (type > 1) return true;
  return CountCRC(buffer, length, type) == stored;
}

}  // namespace qv
