#pragma once
// Values that the capture thread shares with the session and the input and drawing workers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bz::cekirdek {

// The selection value that asks for all displays on one canvas.
inline constexpr std::uint64_t ALL_SCREENS = 1000;

// The rectangle the video shows, in virtual-desktop (X root window) pixels. For all screens it is
// the bounding box of all displays, not the scaled canvas.
struct CaptureArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;

  bool operator==(const CaptureArea&) const = default;
};

// The mouse cursor as the technician sees it: x and y run from 0 to 1 across the CaptureArea;
// shape is a CSS cursor name.
struct CursorState {
  float x = 0;
  float y = 0;
  bool visible = false;
  std::string shape = "default";

  bool operator==(const CursorState&) const = default;
};

// One attached display.
struct ScreenEntry {
  std::string name;
  std::uint32_t adapter = 0;
  std::uint32_t output = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;

  bool operator==(const ScreenEntry&) const = default;
};

// A tight BGRA picture: width × height pixels, 4 bytes each (blue, green, red, unused), rows top
// to bottom without padding. Its width and height are those of the image actually delivered, so
// every copy out of it is sized from them. Empty means no picture has arrived yet.
struct Picture {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool empty() const { return bgra.empty(); }
  void clear() {
    bgra.clear();
    width = 0;
    height = 0;
  }
  // Sizes the buffer for w × h; the content is unspecified afterwards.
  void resize(std::uint32_t w, std::uint32_t h) {
    bgra.resize(std::size_t{w} * h * 4);
    width = w;
    height = h;
  }
  // Whether the buffer really holds width × height pixels.
  bool whole() const { return bgra.size() == std::size_t{width} * height * 4; }
};

}  // namespace bz::cekirdek
