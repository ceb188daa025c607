#pragma once
// The compiled configuration of the windowed application: identity, the security policy of the
// embedded pages, the pages themselves, the window icon and the command grants. Every value is
// fixed at build time; nothing is read from a file or changed at run time. Built once by
// build_app_context before the shell starts and read-only afterwards, so any thread may read it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell_core/komutlar/command_access.h"
#include "main/shell_core/url_policy.h"

namespace bz::app {

// One embedded file: its key on the own origin ("/index.html") and its brotli stream.
struct Asset {
  std::string_view key;
  std::span<const unsigned char> brotli;
};

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct AppConfig {
  std::string product_name;
  std::string program_file_name;
  std::string version;
  SemanticVersion parsed_version;
  std::string app_identifier;  // names the single-instance guard's socket
  std::string description;
  std::string authors;
  std::string package_name;
  OriginRules origins;
  std::string own_origin;             // "bzapp://localhost"
  std::string support_server_origin;  // "https://<host>"
  std::string security_policy;        // without the inline-script digests
  std::vector<std::string> inline_script_digests;
  std::span<const Asset> assets;
  // The application's icon: a PNG, embedded brotli-compressed like the pages. The shell decodes
  // it and goes without a window icon when it cannot.
  std::span<const unsigned char> window_icon_brotli;
  std::string updater_endpoint;      // the support server's "/indir/latest.json"
  std::string updater_install_mode;  // "passive"
  // The Base64 line of the minisign key that signs the updates (compiled in from the build).
  std::string updater_public_key;
  const CommandAccessTable* access_table = nullptr;
};

// The seven directives of the pages' policy, with `support_server_origin` for connect-src.
std::string page_security_policy(std::string_view support_server_origin);

// The policy sent with an HTML page: the digests follow 'self' in script-src.
std::string served_security_policy(const AppConfig& config);

// Builds the configuration of this build. Stops the program only if the version constant does
// not parse.
AppConfig build_app_context(std::span<const Asset> assets,
                            std::span<const unsigned char> window_icon_brotli,
                            std::vector<std::string> inline_script_digests = {});

// The asset whose key equals `path`; nothing when there is none.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);

// Decompresses a brotli stream; nothing when it is damaged or larger than `limit` bytes.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream,
                                         std::size_t limit = 64u << 20);

// The content type for an asset key, by its extension.
std::string_view content_type_for(std::string_view path);

// Puts the policy into an HTML page as a <meta http-equiv="Content-Security-Policy"> element,
// right after the opening <head> tag (or at the start when the page has none), since custom-scheme
// replies cannot carry response headers here.
std::string with_policy_meta(std::string_view html, std::string_view policy);

}  // namespace bz::app
