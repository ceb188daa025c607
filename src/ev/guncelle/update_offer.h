#pragma once
// The update manifest that the support server publishes under "/indir/": one JSON object naming
// the offered version, the address of its executable and the Base64 of that executable's minisign
// signature file. The service reads "vurire.json", the windowed application "latest.json"; both
// have this shape and are read by the same rules.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::guncelle {

struct VersionTriple {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// Splits at "." and reads the first three parts as unsigned decimal numbers; a part that is
// missing or not a number reads as 0.
VersionTriple parse_version3(std::string_view text);

// Exactly two "." and three parts of 1 to 4 ASCII digits each.
bool version_well_formed(std::string_view text);

// What a manifest offers. "version", "url" and "signature"; a missing key or one that is not a
// text reads as the empty text.
struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;  // Base64 of the whole signature file
};

inline constexpr std::string_view TEXT_BAD_VERSION = "sürüm biçimi geçersiz";
inline constexpr std::string_view TEXT_BAD_URL = "güncelleme adresi geçersiz";

// Reads a manifest: the offer when it is newer than `running`, nothing when it is not, or a
// failure for a malformed version (TEXT_BAD_VERSION) or an address outside the support server's
// "/indir/" (TEXT_BAD_URL). `origin` is the support server's origin, "https://<host>".
Result<std::optional<UpdateOffer>> read_update_manifest(const Json& manifest, VersionTriple running,
                                                        std::string_view origin);

// The label the publishing tool writes into a release's trusted comment: the name of the signed
// file, "file:BrisundalZuza_x86_64-<version>.bin" (26 + version + 4 characters).
std::string expected_file_label(std::string_view version);

}  // namespace bz::guncelle
