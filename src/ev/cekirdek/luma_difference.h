#pragma once
// How far one picture's luma is from another's: the mean squared error over a W × H plane.

#include <cstddef>
#include <cstdint>

namespace bz::cekirdek {

// `a` rows are `a_stride` bytes apart, `b` rows `width` bytes (a tight plane).
double luma_mean_squared_error(const std::uint8_t* a, std::ptrdiff_t a_stride,
                               const std::uint8_t* b, std::uint32_t width, std::uint32_t height);

}  // namespace bz::cekirdek
