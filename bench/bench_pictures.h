#pragma once
// Synthetic screens for the benchmarks: a desktop of windows and text, a page of text that
// scrolls, and full-motion content. The moving kinds are cut from a larger picture made once.

#include <cstdint>
#include <vector>

namespace bz::bench {

using Bgra = std::vector<std::uint8_t>;  // width × height × 4 bytes

Bgra desktop_picture(std::uint32_t w, std::uint32_t h);

class ScrollingText {
 public:
  ScrollingText(std::uint32_t w, std::uint32_t h);
  // Frame n: the page scrolled up by 4 rows a frame.
  void frame(std::uint64_t n, Bgra& out) const;

 private:
  std::uint32_t w_, h_, page_rows_;
  Bgra page_;
};

class FullMotion {
 public:
  FullMotion(std::uint32_t w, std::uint32_t h);
  // Frame n: moving colour fields with fresh grain, so every pixel changes every frame.
  void frame(std::uint64_t n, Bgra& out) const;

 private:
  std::uint32_t w_, h_, bw_, bh_;
  Bgra base_;
};

}  // namespace bz::bench
