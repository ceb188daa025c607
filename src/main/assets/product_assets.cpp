#include "main/assets/product_assets.h"

namespace bz::app {

std::span<const unsigned char> product_icon() {
  const auto icons = product_icon_assets();
  return icons.empty() ? std::span<const unsigned char>() : icons.front().brotli;
}

}  // namespace bz::app
