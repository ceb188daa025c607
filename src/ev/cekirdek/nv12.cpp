#include "ev/cekirdek/nv12.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>

namespace bz::cekirdek {
namespace {

// The plain loops below are written so that the compiler vectorises them; the AVX2 clone is
// picked at run time where the processor has it, the baseline clone everywhere else. Both give
// the same bytes: only integer adds, multiplies and arithmetic shifts are used.
__attribute__((target_clones("avx2", "default"))) void convert_rows(
    const std::uint8_t* source, std::size_t stride, std::uint32_t width, std::uint32_t rows,
    std::uint8_t* y, std::uint8_t* uv) {
  const std::uint32_t pairs = width / 2;
  for (std::uint32_t j = 0; j + 1 < rows; j += 2) {
    const std::uint8_t* s0 = source + j * stride;
    const std::uint8_t* s1 = s0 + stride;
    std::uint8_t* y0 = y + std::size_t{j} * width;
    std::uint8_t* y1 = y0 + width;
    std::uint8_t* c = uv + std::size_t{j / 2} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = s0 + 4 * x;
      y0[x] = static_cast<std::uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = s1 + 4 * x;
      y1[x] = static_cast<std::uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
    }
    for (std::uint32_t m = 0; m < pairs; ++m) {
      const std::uint8_t* a = s0 + 8 * m;
      const std::uint8_t* b = s1 + 8 * m;
      const int blue = (a[0] + a[4] + b[0] + b[4]) >> 2;
      const int green = (a[1] + a[5] + b[1] + b[5]) >> 2;
      const int red = (a[2] + a[6] + b[2] + b[6]) >> 2;
      c[2 * m] =
          static_cast<std::uint8_t>(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
      c[2 * m + 1] =
          static_cast<std::uint8_t>(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
    }
  }
}

}  // namespace

FrameSize nv12_frame_size(std::uint32_t source_width, std::uint32_t source_height) {
  return {source_width & ~1u, source_height & ~1u};
}

std::uint32_t nv12_rows_per_band(std::uint32_t height) {
  const std::uint32_t quarter = height / 4 + (height % 4 != 0 ? 1 : 0);
  return (quarter + 1) & ~1u;
}

void bgra_to_nv12_band(const Nv12Band& band) {
  if (band.width == 0) return;
  const std::size_t stride = std::size_t{band.source_width} * 4;
  const auto rows = static_cast<std::uint32_t>(band.y.size() / band.width);
  convert_rows(band.source.data() + band.first_row * stride, stride, band.width, rows,
               band.y.data(), band.uv.data());
}

Result<void> bgra_to_nv12(std::span<const std::uint8_t> source, std::uint32_t source_width,
                          std::uint32_t source_height, std::vector<std::uint8_t>& nv12) {
  const FrameSize frame = nv12_frame_size(source_width, source_height);
  const std::size_t luma = std::size_t{frame.width} * frame.height;
  nv12.resize(luma * 3 / 2);
  if (frame.empty()) return {};
  if (source.size() < std::size_t{source_width} * source_height * 4) {
    return fail("BGRA kaynağı resim boyutundan küçük.");
  }

  const std::uint32_t rows = nv12_rows_per_band(frame.height);
  const std::span<std::uint8_t> y_plane(nv12.data(), luma);
  const std::span<std::uint8_t> uv_plane(nv12.data() + luma, luma / 2);
  const std::size_t y_slice = std::size_t{rows} * frame.width;
  const std::size_t uv_slice = y_slice / 2;

  std::jthread workers[4];
  try {
    std::uint32_t band = 0;
    for (std::size_t y_at = 0, uv_at = 0; y_at < luma && uv_at < luma / 2;
         y_at += y_slice, uv_at += uv_slice, ++band) {
      Nv12Band part{source,
                    source_width,
                    frame.width,
                    band * rows,
                    y_plane.subspan(y_at, std::min(y_slice, luma - y_at)),
                    uv_plane.subspan(uv_at, std::min(uv_slice, luma / 2 - uv_at))};
      workers[band] = std::jthread([part] { bgra_to_nv12_band(part); });
    }
  } catch (const std::exception&) {
    return fail("Renk dönüştürme iş parçacığı başlatılamadı.");
  }
  return {};  // the jthreads join here, before the frame is used
}

}  // namespace bz::cekirdek
