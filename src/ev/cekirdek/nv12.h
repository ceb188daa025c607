#pragma once
// BGRA to NV12 (BT.601, limited range, fixed point) for the H.264 encoder. The chroma of each
// 2×2 block is the average of its four pixels. A frame is cut into up to four horizontal bands;
// large frames convert their bands in parallel on workers started once (Nv12Converter).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "ortak/result.h"

namespace bz::cekirdek {

// The frame of a source: each side with its lowest bit cleared (an odd last column or row is
// left out). A source narrower or lower than 2 pixels gives an empty frame.
struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const FrameSize&) const = default;
};
FrameSize nv12_frame_size(std::uint32_t source_width, std::uint32_t source_height);

// One band: `y` holds whole rows of the Y plane starting at frame row `first_row`, `uv` the
// matching chroma rows. The band reads source rows first_row … first_row + rows − 1.
struct Nv12Band {
  std::span<const std::uint8_t> source;  // the whole BGRA source
  std::uint32_t source_width = 0;
  std::uint32_t width = 0;  // W, even
  std::uint32_t first_row = 0;
  std::span<std::uint8_t> y;
  std::span<std::uint8_t> uv;
};

// The instruction sets the conversion is built for; the best one the processor has is used.
enum class Nv12Isa { BASELINE, AVX2, AVX512 };
std::vector<Nv12Isa> supported_nv12_isas();  // by this processor, baseline first
Nv12Isa best_nv12_isa();

// Converts one band on the calling thread. Preconditions: the spans fit the source as above,
// y.size() is an even number of rows of `width` bytes and uv.size() half of it. Every `isa` gives
// the same bytes (tests and benchmarks name one; the program uses the best).
void bgra_to_nv12_band(const Nv12Band& band);
void bgra_to_nv12_band(const Nv12Band& band, Nv12Isa isa);

// Rows per band for a frame of `height` rows: ⌈height / 4⌉ rounded up to an even number.
std::uint32_t nv12_rows_per_band(std::uint32_t height);

// Fills `nv12` (resized to W × H × 3 / 2) from the source, every band on the calling thread.
// Fails when the source holds fewer than source_width × source_height pixels. An empty frame size
// leaves `nv12` empty and succeeds.
Result<void> bgra_to_nv12(std::span<const std::uint8_t> source, std::uint32_t source_width,
                          std::uint32_t source_height, std::vector<std::uint8_t>& nv12);

// Frames of at least this many pixels convert their bands in parallel: at 1920×1080 a band
// worker's wake-up costs more than it saves (the capture thread converts a frame in about a
// millisecond), at 3840×2160 the bands shorten the pass (bench_nv12, BM_Converter).
inline constexpr std::uint64_t NV12_PARALLEL_FROM_PIXELS = 3'000'000;

// The capture thread's conversion: the same bytes as bgra_to_nv12. Bands of a frame of at least
// `parallel_from` pixels run on three workers and the calling thread; the workers are started on
// the first such frame and live as long as the converter. Used from one thread at a time.
class Nv12Converter final {
 public:
  explicit Nv12Converter(std::uint64_t parallel_from = NV12_PARALLEL_FROM_PIXELS);
  ~Nv12Converter();
  Nv12Converter(const Nv12Converter&) = delete;
  Nv12Converter& operator=(const Nv12Converter&) = delete;

  // As bgra_to_nv12; fails besides when the workers cannot be started (the caller ends).
  Result<void> convert(std::span<const std::uint8_t> source, std::uint32_t source_width,
                       std::uint32_t source_height, std::vector<std::uint8_t>& nv12);

 private:
  static constexpr std::size_t WORKERS = 3;
  bool start_workers();
  void work(std::size_t index, std::uint64_t seen);  // seen: the generation at its start

  std::uint64_t parallel_from_;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers wait for a new generation or the end
  std::condition_variable done_;  // the caller waits for `pending_` to reach 0
  std::vector<Nv12Band> jobs_;    // job i for worker i, for the current generation
  std::uint64_t generation_ = 0;
  std::size_t pending_ = 0;
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace bz::cekirdek
