#include "ev/guncelle/update_offer.h"

#include <algorithm>
#include <charconv>

namespace bz::guncelle {
namespace {

constexpr std::string_view LABEL_PREFIX = "file:BrisundalZuza_x86_64-";
constexpr std::string_view LABEL_SUFFIX = ".bin";
static_assert(LABEL_PREFIX.size() == 26 && LABEL_SUFFIX.size() == 4);

std::uint32_t read_number(std::string_view part) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

VersionTriple parse_version3(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    parts[i] = read_number(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

bool version_well_formed(std::string_view text) {
  if (std::count(text.begin(), text.end(), '.') != 2) return false;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 4) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

Result<std::optional<UpdateOffer>> read_update_manifest(const Json& manifest, VersionTriple running,
                                                        std::string_view origin) {
  UpdateOffer offer{text_member(manifest, "version"), text_member(manifest, "url"),
                    text_member(manifest, "signature")};
  if (!version_well_formed(offer.version)) return fail(std::string(TEXT_BAD_VERSION));
  if (!(parse_version3(offer.version) > running)) return std::optional<UpdateOffer>();
  const std::string prefix = std::string(origin) + "/indir/";
  if (!offer.url.starts_with(prefix)) return fail(std::string(TEXT_BAD_URL));
  return std::optional<UpdateOffer>(std::move(offer));
}

std::string expected_file_label(std::string_view version) {
  return std::string(LABEL_PREFIX) + std::string(version) + std::string(LABEL_SUFFIX);
}

}  // namespace bz::guncelle
