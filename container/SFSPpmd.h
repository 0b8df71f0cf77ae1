#pragma once
// PPMd variant H (Shkarin's model in the form the 7z format uses) with the 7z
// range coder. The coded bytes carry neither the model parameters nor an end
// mark: both sides are told the order and the model memory, and the decoder
// is told how many bytes to produce.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

inline constexpr unsigned kPpmdMinOrder = 2;
inline constexpr unsigned kPpmdMaxOrder = 64;
inline constexpr uint32_t kPpmdMinMemory = 1u << 11;
inline constexpr uint32_t kPpmdMaxMemory = 0xFFFFFFFFu - 12 * 3;

// Replaces out with the coded input. False when order or memBytes is out of
// range or the model memory cannot be had.
bool PpmdEncode(unsigned order, uint32_t memBytes, std::span<const uint8_t> input,
                std::vector<uint8_t>& out);

// Replaces out with exactly outSize decoded bytes. False when a parameter is
// out of range, the model memory cannot be had, or packed is not exactly one
// coded stream: it ends too early, has bytes left over, codes an end mark or
// an impossible count, or leaves the coder where no encoder leaves it. With no
// end mark, a wrong outSize is caught only through those signs, which a stream
// whose last bytes are highly predictable may not give. Memory is memBytes for
// the model plus at most outSize; time is bounded per output byte.
bool PpmdDecode(unsigned order, uint32_t memBytes, std::span<const uint8_t> packed, size_t outSize,
                std::vector<uint8_t>& out);

}  // namespace qv
