#include "main/shell_core/window_title.h"

#include "ortak/utf8.h"

namespace bz::app {

std::string localize_window_title(std::string_view page_title) {
  std::string_view title = utf8::trim_white_space(page_title);
  constexpr std::string_view maker_prefix = "Brisundal - ";
  if (title.starts_with(maker_prefix)) title.remove_prefix(maker_prefix.size());
  if (title.empty() || title == "Brisundal" || title == PRODUCT_NAME)
    return std::string(PRODUCT_NAME);
  std::string_view shown = title;
  if (title == "My Devices") shown = "Bilgisayarlar";
  if (title == "Messenger") shown = "Sohbet";
  if (title == "Login") shown = "Giri\u015f";
  return std::string(shown) + std::string(TITLE_SEPARATOR);
}

std::string_view page_title_or_empty(std::string_view title, std::string_view address) {
  if (title == address) return {};
  const auto after_scheme = address.find("://");
  if (after_scheme != std::string_view::npos && title == address.substr(after_scheme + 3))
    return {};
  return title;
}

}  // namespace bz::app
