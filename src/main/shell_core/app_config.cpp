#include "main/shell_core/app_config.h"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>

#include "bz_build_config.h"
#include "main/shell_core/window_title.h"
#include "ortak/fatal.h"

namespace bz::app {
namespace {

std::optional<unsigned> parse_number(std::string_view text) {
  unsigned value = 0;
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, first));
  const auto minor = parse_number(text.substr(first + 1, second - first - 1));
  const auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return SemanticVersion{*major, *minor, *patch};
}

std::string page_security_policy(std::string_view support_server_origin) {
  return "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
         "connect-src " +
         std::string(support_server_origin) + "; frame-src 'self'; object-src 'none'";
}

std::string served_security_policy(const AppConfig& config) {
  if (config.inline_script_digests.empty()) return config.security_policy;
  std::string digests;
  for (const auto& digest : config.inline_script_digests) digests += " " + digest;
  std::string policy = config.security_policy;
  constexpr std::string_view script_src = "script-src 'self'";
  if (const auto at = policy.find(script_src); at != std::string::npos)
    policy.insert(at + script_src.size(), digests);
  return policy;
}

AppConfig build_app_context(std::span<const Asset> assets,
                            std::span<const unsigned char> window_icon_brotli,
                            std::vector<std::string> inline_script_digests) {
  AppConfig config;
  config.product_name = std::string(PRODUCT_NAME);
  config.program_file_name = "BrisundalZuza";
  config.version = std::string(build::VERSION);
  const auto parsed = parse_semantic_version(config.version);
  if (!parsed) fatal("Uygulama s\u00fcr\u00fcm\u00fc okunamad\u0131: " + config.version);
  config.parsed_version = *parsed;
  config.app_identifier = "tr.com.brisundal.zuza";
  config.description = "Brisundal Duzu teknisyen uygulamas\u0131";
  config.authors = "Brisundal";
  config.package_name = "brisundal-desk";
  config.origins = build_origin_rules();
  config.own_origin = config.origins.own_scheme + "://" + config.origins.own_host;
  config.support_server_origin = "https://" + config.origins.support_server_host;
  config.security_policy = page_security_policy(config.support_server_origin);
  config.inline_script_digests = std::move(inline_script_digests);
  config.assets = assets;
  config.window_icon_brotli = window_icon_brotli;
  config.updater_endpoint = config.support_server_origin + "/indir/latest.json";
  config.updater_install_mode = "passive";
  config.updater_public_key = std::string(build::UPDATE_PUBLIC_KEY);
  config.access_table = &command_access_table();
  return config;
}

const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
  const auto it = std::find_if(assets.begin(), assets.end(),
                               [&](const Asset& asset) { return asset.key == path; });
  return it == assets.end() ? nullptr : &*it;
}

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream, std::size_t limit) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  BrotliDecoderResult result;
  do {
    std::uint8_t buffer[16384];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (out.size() > limit) result = BROTLI_DECODER_RESULT_ERROR;
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A stream that ends early asks for more input: damaged as well.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

std::string with_policy_meta(std::string_view html, std::string_view policy) {
  // The policy holds no double quote or angle bracket (directive names, keywords and origins).
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">";
  std::string page(html);
  const auto head = page.find("<head>");
  if (head == std::string::npos) return meta + page;
  page.insert(head + 6, meta);
  return page;
}

}  // namespace bz::app
