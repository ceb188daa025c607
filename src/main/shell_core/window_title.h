#pragma once
// Window titles follow the page's document title: three English page titles get Turkish names,
// and the product name follows every title after an em dash.

#include <string>
#include <string_view>

namespace bz::app {

inline constexpr std::string_view PRODUCT_NAME = "Brisundal Duzu";
// " — Brisundal Duzu": a blank, U+2014, a blank and the product name.
inline constexpr std::string_view TITLE_SEPARATOR = " \u2014 Brisundal Duzu";

// The window title for a page title.
std::string localize_window_title(std::string_view page_title);

// The web engine reports a document's address as its title until the document names itself (and
// for documents without a title): such a title counts as empty. `address` is the page's address;
// the engine may write it without its "scheme://" prefix.
std::string_view page_title_or_empty(std::string_view title, std::string_view address);

}  // namespace bz::app
