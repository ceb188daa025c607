#include "ev/cekirdek/luma_difference.h"

namespace bz::cekirdek {

double luma_mean_squared_error(const std::uint8_t* a, std::ptrdiff_t a_stride,
                               const std::uint8_t* b, std::uint32_t width, std::uint32_t height) {
  std::uint64_t sum = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * a_stride;
    const std::uint8_t* rb = b + std::size_t{y} * width;
    std::uint32_t row = 0;  // at most 4096 × 255², within 32 bits
    for (std::uint32_t x = 0; x < width; ++x) {
      const int d = int{ra[x]} - int{rb[x]};
      row += static_cast<std::uint32_t>(d * d);
    }
    sum += row;
  }
  return static_cast<double>(sum) / (static_cast<double>(width) * height);
}

}  // namespace bz::cekirdek
