#pragma once
// Recognises a cursor by its picture. GNOME's compositor sends the cursor of a screen-cast stream
// as a bitmap without a name, so the CSS name comes from comparing that bitmap with the images of
// the cursor theme the session draws with (cursor_theme_linux.cpp loads them). A bitmap that no
// theme image matches is "default".

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bz::cekirdek {

// A cursor picture: premultiplied ARGB pixels (0xAARRGGBB), row after row, and its hot spot.
struct CursorImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t hot_x = 0;
  std::int32_t hot_y = 0;
  std::vector<std::uint32_t> argb;
};

// The order of a bitmap's four bytes per pixel, as they lie in memory.
enum class CursorByteOrder { RGBA, BGRA, ARGB, ABGR };

// A bitmap of `width` × `height` pixels whose rows start `stride` bytes apart; nothing when the
// rows do not fit in `bytes` or the size is empty.
std::optional<CursorImage> cursor_image_from_bytes(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t stride, CursorByteOrder order,
                                                    std::int32_t hot_x, std::int32_t hot_y);

// The theme's images by CSS name. Safe to call from several threads.
class CursorShapeMatcher {
 public:
  // An image the matcher already knows keeps the name it was first added under: the arrow is
  // added first, so a theme that draws another name as the arrow does not turn it into that name.
  void add(const std::string& css, CursorImage image);
  std::size_t size() const;
  // The CSS name of the theme image of the same size whose hot spot is within a pixel and whose
  // every colour channel is within CHANNEL_TOLERANCE (the compositor's copy may round), or
  // "default". Answers for a bitmap seen before come from a cache.
  std::string match(const CursorImage& image);

  static constexpr int CHANNEL_TOLERANCE = 2;

 private:
  struct Known {
    std::string css;
    CursorImage image;
  };
  static std::uint64_t fingerprint(const CursorImage& image);
  std::string compare(const CursorImage& image) const;

  mutable std::mutex mutex_;
  std::vector<Known> known_;
  std::map<std::uint64_t, std::string> cache_;
};

// The images of the cursor theme this session's programs draw with, for every name that
// css_cursor_shape knows, loaded once per process. Empty when no theme is installed.
CursorShapeMatcher& theme_cursor_shapes();

}  // namespace bz::cekirdek
