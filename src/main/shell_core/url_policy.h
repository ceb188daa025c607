#pragma once
// Where the windows may go: the navigation rule (stay on the application's own pages and on the
// support server, hand other web and mail addresses to the system's handler) and the new-window
// rule (support-server addresses open an in-app window "pencere-N", other web addresses the
// system's browser, everything else nothing).

#include <optional>
#include <string>
#include <string_view>

namespace bz::app {

// An address as the web engine parsed it (WHATWG form). from_parts canonicalises the parts that
// the rules compare: lower-case scheme and host, and a port equal to the scheme's default dropped.
struct WebAddress {
  std::string scheme;
  std::optional<std::string> host;  // absent for "mailto:", "about:", "data:", …
  std::optional<int> port;          // explicit, non-default port only
  std::string text;                 // the whole address, as handed to the system's handler

  static WebAddress from_parts(std::string_view scheme, std::optional<std::string_view> host,
                               std::optional<int> port, std::string text);
};

// The two origins the rules know: the application's own pages and the support server.
struct OriginRules {
  std::string own_scheme;           // "bzapp"
  std::string own_host;             // "localhost"
  std::string support_server_host;  // the host of the API base, lower case
};

// The rules for this build: own origin bzapp://localhost, the support server of the API base.
const OriginRules& build_origin_rules();

// The host of an "https://host/…" base; nothing when the base has another form.
std::optional<std::string> https_host_of(std::string_view base);

bool is_support_server_url(const WebAddress& address, const OriginRules& rules);
bool is_own_origin(const WebAddress& address, const OriginRules& rules);

enum class NavigationDecision {
  ALLOW,
  DENY,
  DENY_AND_OPEN_EXTERNALLY,  // denied here, handed to the system's default handler
};

// For a navigation of a window's top document.
NavigationDecision navigation_policy(const WebAddress& address, const OriginRules& rules);

enum class NewWindowDecision {
  CREATE_APP_WINDOW,  // a "pencere-N" window loads the address
  DENY,
  DENY_AND_OPEN_EXTERNALLY,  // handed to the system's default browser
};

NewWindowDecision new_window_policy(const WebAddress& address, const OriginRules& rules);

// What a page may ask of the engine beyond the bridge.
enum class PageFeature { MICROPHONE, FULL_SCREEN, OTHER };

// The microphone goes to the application's own pages in remote-view windows (the technician
// talks to the host's user; and in a loopback-only network WebRTC offers candidates only after a
// media grant); full screen to the application's own pages in any window; nothing else to anyone.
// `origin` is the origin that asks, `window_label` the window it is shown in.
bool page_feature_granted(const WebAddress& origin, std::string_view window_label,
                          PageFeature feature, const OriginRules& rules);

}  // namespace bz::app
