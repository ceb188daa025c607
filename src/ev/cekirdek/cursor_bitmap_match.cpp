#include "ev/cekirdek/cursor_bitmap_match.h"

#include <cstdlib>
#include <utility>

namespace bz::cekirdek {
namespace {

// A few hundred distinct bitmaps at most in a session (animated cursors included); past that
// the cache starts again rather than grow.
constexpr std::size_t CACHE_LIMIT = 512;

bool close_enough(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xff);
    const int cb = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(ca - cb) > CursorShapeMatcher::CHANNEL_TOLERANCE) return false;
  }
  return true;
}

bool same_picture(const CursorImage& a, const CursorImage& b) {
  if (a.width != b.width || a.height != b.height || a.argb.size() != b.argb.size() ||
      std::abs(a.hot_x - b.hot_x) > 1 || std::abs(a.hot_y - b.hot_y) > 1) {
    return false;
  }
  for (std::size_t i = 0; i < a.argb.size(); ++i) {
    if (!close_enough(a.argb[i], b.argb[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<CursorImage> cursor_image_from_bytes(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t stride, CursorByteOrder order,
                                                    std::int32_t hot_x, std::int32_t hot_y) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::size_t row = std::size_t{width} * 4;
  if (stride < row || std::size_t{stride} * (height - 1) + row > bytes.size()) return std::nullopt;
  CursorImage image{width, height, hot_x, hot_y, {}};
  image.argb.reserve(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* p = bytes.data() + std::size_t{stride} * y;
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      std::uint32_t a = 0, r = 0, g = 0, b = 0;
      switch (order) {
        case CursorByteOrder::RGBA: r = p[0], g = p[1], b = p[2], a = p[3]; break;
        case CursorByteOrder::BGRA: b = p[0], g = p[1], r = p[2], a = p[3]; break;
        case CursorByteOrder::ARGB: a = p[0], r = p[1], g = p[2], b = p[3]; break;
        case CursorByteOrder::ABGR: a = p[0], b = p[1], g = p[2], r = p[3]; break;
      }
      image.argb.push_back(a << 24 | r << 16 | g << 8 | b);
    }
  }
  return image;
}

void CursorShapeMatcher::add(const std::string& css, CursorImage image) {
  std::lock_guard lock(mutex_);
  for (const Known& k : known_) {
    if (k.image.width == image.width && k.image.height == image.height &&
        k.image.hot_x == image.hot_x && k.image.hot_y == image.hot_y &&
        k.image.argb == image.argb) {
      return;
    }
  }
  known_.push_back({css, std::move(image)});
  cache_.clear();
}

std::size_t CursorShapeMatcher::size() const {
  std::lock_guard lock(mutex_);
  return known_.size();
}

std::string CursorShapeMatcher::match(const CursorImage& image) {
  const std::uint64_t key = fingerprint(image);
  std::lock_guard lock(mutex_);
  if (const auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
  std::string css = compare(image);
  if (cache_.size() >= CACHE_LIMIT) cache_.clear();
  cache_.emplace(key, css);
  return css;
}

// FNV-1a over the size, the hot spot and the pixels.
std::uint64_t CursorShapeMatcher::fingerprint(const CursorImage& image) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
      h ^= (v >> shift) & 0xff;
      h *= 1099511628211ull;
    }
  };
  mix(image.width);
  mix(image.height);
  mix(static_cast<std::uint32_t>(image.hot_x));
  mix(static_cast<std::uint32_t>(image.hot_y));
  for (std::uint32_t p : image.argb) mix(p);
  return h;
}

std::string CursorShapeMatcher::compare(const CursorImage& image) const {
  for (const Known& k : known_) {
    if (same_picture(k.image, image)) return k.css;
  }
  return "default";
}

}  // namespace bz::cekirdek
