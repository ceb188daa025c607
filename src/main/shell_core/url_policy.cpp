#include "main/shell_core/url_policy.h"

#include <algorithm>

#include "bz_build_config.h"

namespace bz::app {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

WebAddress WebAddress::from_parts(std::string_view scheme, std::optional<std::string_view> host,
                                  std::optional<int> port, std::string text) {
  WebAddress address;
  address.scheme = ascii_lower(scheme);
  if (host && !host->empty()) address.host = ascii_lower(*host);
  if (port && *port >= 0 && port != default_port(address.scheme)) address.port = port;
  address.text = std::move(text);
  return address;
}

std::optional<std::string> https_host_of(std::string_view base) {
  constexpr std::string_view prefix = "https://";
  if (!base.starts_with(prefix)) return std::nullopt;
  std::string_view rest = base.substr(prefix.size());
  rest = rest.substr(0, rest.find('/'));
  if (rest.empty() || rest.find(':') != std::string_view::npos) return std::nullopt;
  return ascii_lower(rest);
}

const OriginRules& build_origin_rules() {
  static const OriginRules rules{"bzapp", "localhost",
                                 https_host_of(build::API_BASE).value_or(std::string())};
  return rules;
}

bool is_support_server_url(const WebAddress& address, const OriginRules& rules) {
  return address.scheme == "https" && address.host && !rules.support_server_host.empty() &&
         *address.host == rules.support_server_host && !address.port;
}

bool is_own_origin(const WebAddress& address, const OriginRules& rules) {
  return address.scheme == rules.own_scheme && address.host == rules.own_host;
}

NavigationDecision navigation_policy(const WebAddress& address, const OriginRules& rules) {
  if (is_support_server_url(address, rules)) return NavigationDecision::ALLOW;
  // The own pages are written only in the custom scheme here; an http(s) address on the same host
  // name is some other server and is handled like any outside address.
  if (is_own_origin(address, rules)) return NavigationDecision::ALLOW;
  if (address.scheme == "about" || address.scheme == "blob" || address.scheme == "data")
    return NavigationDecision::ALLOW;
  if (is_web_scheme(address.scheme) || address.scheme == "mailto")
    return NavigationDecision::DENY_AND_OPEN_EXTERNALLY;
  return NavigationDecision::DENY;
}

NewWindowDecision new_window_policy(const WebAddress& address, const OriginRules& rules) {
  if (is_support_server_url(address, rules)) return NewWindowDecision::CREATE_APP_WINDOW;
  if (is_web_scheme(address.scheme)) return NewWindowDecision::DENY_AND_OPEN_EXTERNALLY;
  return NewWindowDecision::DENY;
}

bool page_feature_granted(const WebAddress& origin, std::string_view window_label,
                          PageFeature feature, const OriginRules& rules) {
  if (!is_own_origin(origin, rules)) return false;
  switch (feature) {
    case PageFeature::MICROPHONE:
      return window_label.size() >= 5 && window_label.starts_with("uzak-");
    case PageFeature::FULL_SCREEN:
      return true;
    case PageFeature::OTHER:
      return false;
  }
  return false;
}

}  // namespace bz::app
