#include "ev/gezgin/entry_order.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

#include "ortak/utf8.h"

namespace bz::gezgin {

std::string lower_case(std::string_view text) {
  const std::string source = utf8::sanitize(text);
  // One case map per thread: a listing sorts thousands of names.
  thread_local const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map = [] {
    UErrorCode opened = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &opened);
    return std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>(U_FAILURE(opened) ? nullptr : m,
                                                                ucasemap_close);
  }();
  if (!map) return source;
  UErrorCode status = U_ZERO_ERROR;
  std::string lowered(source.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(map.get(), lowered.data(), static_cast<int32_t>(lowered.size()),
                             source.data(), static_cast<int32_t>(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return source;
    lowered.resize(static_cast<std::size_t>(length));
    return lowered;
  }
  return source;
}

bool explorer_entry_order(const ExplorerEntry& a, const ExplorerEntry& b) {
  if (a.folder != b.folder) return a.folder;
  return lower_case(a.name) < lower_case(b.name);
}

}  // namespace bz::gezgin
