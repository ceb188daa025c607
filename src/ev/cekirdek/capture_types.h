#pragma once
// Values that the capture thread shares with the session and the input and drawing workers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ev/baglanti/screen_entry.h"

namespace bz::cekirdek {

// The mouse cursor as the technician sees it: x and y run from 0 to 1 across the capture area
// (ev/baglanti/capture_area.h); shape is a CSS cursor name.
struct CursorState {
  float x = 0;
  float y = 0;
  bool visible = false;
  std::string shape = "default";

  bool operator==(const CursorState&) const = default;
};

// The screens come from the desktop and are shared with input and drawing.
using baglanti::ScreenEntry;

// A tight BGRA picture: width × height pixels, 4 bytes each (blue, green, red, unused), rows top
// to bottom without padding. Its width and height are those of the image actually delivered, so
// every copy out of it is sized from them. Empty means no picture has arrived yet.
// The pixels are either its own (`bgra`) or, to save a copy of every grab, borrowed from the
// grabber that delivered them (its shared memory with the X server): a borrowed picture stays valid
// until that grabber's next grab or its end, whichever comes first.
struct Picture {
  std::vector<std::uint8_t> bgra;  // own pixels; unused while borrowing
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::span<const std::uint8_t> pixels() const {
    return borrowed_ ? std::span<const std::uint8_t>(borrowed_, std::size_t{width} * height * 4)
                     : std::span<const std::uint8_t>(bgra);
  }
  bool empty() const { return borrowed_ == nullptr && bgra.empty(); }
  void clear() {
    bgra.clear();
    borrowed_ = nullptr;
    width = 0;
    height = 0;
  }
  // Sizes the own buffer for w × h; the content is unspecified afterwards.
  void resize(std::uint32_t w, std::uint32_t h) {
    borrowed_ = nullptr;
    bgra.resize(std::size_t{w} * h * 4);
    width = w;
    height = h;
  }
  // Borrows w × h pixels at `pixels`, which the lender keeps valid as said above.
  void borrow(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h) {
    bgra.clear();
    borrowed_ = pixels;
    width = w;
    height = h;
  }
  // Whether the buffer really holds width × height pixels.
  bool whole() const {
    return borrowed_ != nullptr || bgra.size() == std::size_t{width} * height * 4;
  }

 private:
  const std::uint8_t* borrowed_ = nullptr;
};

}  // namespace bz::cekirdek
