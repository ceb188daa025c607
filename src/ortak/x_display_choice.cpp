#include "ortak/x_display_choice.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace bz {
namespace {

constexpr std::uint16_t FAMILY_LOCAL = 256;
constexpr std::uint16_t FAMILY_WILD = 65535;

struct Asked {
  XDisplaySource source;
  XDisplayOffer offer;
};

std::string_view source_name(XDisplaySource source) {
  switch (source) {
    case XDisplaySource::SESSION_FILE:
      return "logind oturum dosyası";
    case XDisplaySource::SESSION_SCOPE:
      return "oturum kapsamındaki programlar";
    case XDisplaySource::USER_MANAGER:
      return "kullanıcının systemd yöneticisi";
    case XDisplaySource::XWAYLAND:
      return "kullanıcının XWayland süreci";
    case XDisplaySource::HOME_FILE:
      return "~/.Xauthority";
  }
  return "?";
}

// The display number of ":N", ":N.S" or "host:N".
std::string_view display_number(std::string_view display) {
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view number = display.substr(colon + 1);
  return number.substr(0, number.find('.'));
}

// Whether a source that named `named` speaks of the chosen local display: a cookie named beside
// another display, or another host's, belongs to that one.
bool same_display(std::string_view named, std::string_view chosen) {
  return local_display_name(named) && display_number(named) == display_number(chosen);
}

// Why the offer's cookie file cannot open `display` (any display while none is chosen), or
// nothing when it can.
std::optional<std::string> cookie_refusal(const XDisplayOffer& offer, uid_t user,
                                          std::string_view display) {
  if (!offer.xauthority.starts_with('/')) return "mutlak bir yol değil";
  switch (offer.cookie.state) {
    case CookieFile::State::MISSING:
      return "dosya yok ya da açılamadı";
    case CookieFile::State::NOT_REGULAR:
      return "düzenli bir dosya değil";
    case CookieFile::State::REGULAR:
      break;
  }
  if (offer.cookie.owner != user) {
    return "dosya kullanıcının değil, sahibi uid " + std::to_string(offer.cookie.owner);
  }
  if (!display.empty() && !xauthority_cookie(offer.cookie.contents, display)) {
    return "dosyada " + std::string(display) + " ekranının çerezi yok";
  }
  return std::nullopt;
}

// A display that did not answer with a cookie (none: libXau's), as the probe said.
struct Refusal {
  XDisplaySource named_by;  // the source whose display it was
  std::string display;
  std::string xauthority;             // the cookie file, "" when none
  std::optional<std::string> cookie;  // its data, never logged
  std::string why;
};

bool refused(const std::vector<Refusal>& refusals, std::string_view display,
             const std::optional<std::string>& cookie) {
  return std::ranges::any_of(refusals, [&](const Refusal& r) {
    return same_display(r.display, display) && r.cookie == cookie;
  });
}

// The choice from the answers so far, without its trace: the first local display that has not
// been refused with every cookie it could be opened with.
XDisplayChoice choose(const std::vector<Asked>& asked, uid_t user,
                      const std::vector<Refusal>& refusals) {
  for (std::size_t named_by = 0; named_by < asked.size(); ++named_by) {
    const std::string& display = asked[named_by].offer.display;
    if (!local_display_name(display)) continue;
    // A display an earlier source named was judged there, with all its cookies.
    bool judged = false;
    for (std::size_t i = 0; i < named_by; ++i) {
      judged = judged || same_display(asked[i].offer.display, display);
    }
    if (judged) continue;

    XDisplayChoice choice;
    choice.display = display;
    choice.display_from = asked[named_by].source;
    bool any_cookie = false;
    const auto take = [&](const XDisplayOffer& offer) {
      if (offer.xauthority.empty() || cookie_refusal(offer, user, display)) return false;
      any_cookie = true;
      std::optional<std::string> data = xauthority_cookie(offer.cookie.contents, display);
      if (refused(refusals, display, data)) return false;
      choice.xauthority = offer.xauthority;
      choice.cookie = std::move(data);
      return true;
    };
    if (take(asked[named_by].offer)) return choice;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const XDisplayOffer& offer = asked[i].offer;
      if (i == named_by || (!offer.display.empty() && !same_display(offer.display, display)))
        continue;
      if (take(offer)) return choice;
    }
    // Without a cookie only while none was found for it: a display whose every cookie was
    // refused does not answer without one either.
    if (!any_cookie && !refused(refusals, display, std::nullopt)) return choice;
  }
  return {};
}

std::string trace_of(const std::vector<Asked>& asked, const XDisplayChoice& choice, uid_t user,
                     const std::vector<Refusal>& refusals) {
  std::string out;
  if (choice.display.empty()) {
    out = "X ekranı bulunamadı";
  } else {
    out = "X ekranı " + choice.display + " (" + std::string(source_name(choice.display_from)) +
          "), " + (choice.xauthority.empty() ? "çerezsiz" : "çerez dosyası " + choice.xauthority);
  }
  out += " —";
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const XDisplayOffer& offer = asked[i].offer;
    out += (i == 0 ? " " : "; ");
    out += source_name(asked[i].source);
    out += ": ";
    if (!offer.unreachable.empty()) {
      out += "sorulamadı (" + offer.unreachable + ")";
      continue;
    }
    if (offer.display.empty() && offer.xauthority.empty()) {
      out += "değer yok";
      continue;
    }
    if (!offer.display.empty()) {
      out += "ekran " + offer.display;
      if (!local_display_name(offer.display)) out += " reddedildi (bu bilgisayarın ekranı değil)";
      if (!offer.xauthority.empty()) out += ", ";
    }
    const bool own_display_refused = std::ranges::any_of(refusals, [&](const Refusal& r) {
      return r.named_by == asked[i].source && same_display(offer.display, r.display);
    });
    if (!offer.xauthority.empty()) {
      out += "çerez dosyası " + offer.xauthority;
      if (!choice.display.empty() && !offer.display.empty() &&
          !same_display(offer.display, choice.display)) {
        // Beside a display that did not answer, the refusal below says it all.
        if (!own_display_refused) out += " kullanılmadı (" + offer.display + " ekranının)";
      } else if (const auto refused = cookie_refusal(offer, user, choice.display)) {
        out += " reddedildi (" + *refused + ")";
      }
    }
    for (const Refusal& r : refusals) {
      if (r.named_by != asked[i].source) continue;
      out += ", ekran " + r.display + " yanıt vermiyor (" + r.why;
      if (!r.xauthority.empty()) out += "; çerez dosyası " + r.xauthority;
      out += ")";
    }
  }
  return out;
}

}  // namespace

XDisplayChoice find_x_display(uid_t user, std::span<const XDisplaySource> order,
                              const AskXDisplaySource& ask, const ProbeXDisplay& probe) {
  std::vector<Asked> asked;
  std::vector<Refusal> refusals;
  std::size_t next = 0;
  XDisplayChoice choice;
  // Each refusal takes a display with one cookie out of the choice for good, so this ends.
  for (;;) {
    choice = choose(asked, user, refusals);
    const bool known = !choice.display.empty() && choice.cookie;
    if (!known && next < order.size()) {
      asked.push_back(Asked{order[next], ask(order[next])});
      ++next;
      continue;
    }
    if (choice.display.empty() || !probe) break;
    std::optional<std::string> why = probe(choice.display, choice.cookie);
    if (!why) break;
    refusals.push_back(Refusal{choice.display_from, choice.display, choice.xauthority,
                               std::move(choice.cookie), std::move(*why)});
  }
  choice.trace = trace_of(asked, choice, user, refusals);
  return choice;
}

bool local_display_name(std::string_view name) {
  if (name.size() < 2 || name[0] != ':') return false;
  const std::string_view number = name.substr(1, name.find('.') - 1);
  const std::string_view screen =
      name.find('.') == std::string_view::npos ? std::string_view{} : name.substr(name.find('.'));
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(number) && (screen.empty() || digits(screen.substr(1)));
}

std::optional<std::string> xauthority_cookie(std::string_view file, std::string_view display) {
  const std::string_view number = display_number(display);
  std::size_t pos = 0;
  const auto u16 = [&](std::uint16_t& v) {
    if (file.size() - pos < 2) return false;
    v = static_cast<std::uint16_t>((static_cast<unsigned char>(file[pos]) << 8) |
                                   static_cast<unsigned char>(file[pos + 1]));
    pos += 2;
    return true;
  };
  const auto counted = [&](std::string_view& out) {
    std::uint16_t n = 0;
    if (!u16(n) || file.size() - pos < n) return false;
    out = file.substr(pos, n);
    pos += n;
    return true;
  };
  while (pos < file.size()) {
    std::uint16_t family = 0;
    std::string_view address, entry_number, name, data;
    if (!u16(family) || !counted(address) || !counted(entry_number) || !counted(name) ||
        !counted(data)) {
      return std::nullopt;
    }
    if ((family == FAMILY_LOCAL || family == FAMILY_WILD) &&
        (entry_number.empty() || entry_number == number) && name == "MIT-MAGIC-COOKIE-1") {
      return std::string(data);
    }
  }
  return std::nullopt;
}

void take_x_variable(std::string_view item, XDisplayOffer& offer) {
  if (offer.display.empty() && item.starts_with("DISPLAY=")) {
    offer.display = std::string(item.substr(8));
  } else if (offer.xauthority.empty() && item.starts_with("XAUTHORITY=")) {
    offer.xauthority = std::string(item.substr(11));
  }
}

XDisplayOffer x_server_command_line_offer(std::string_view command_line) {
  XDisplayOffer offer;
  bool first = true, auth_next = false;
  while (!command_line.empty()) {
    const std::size_t end = command_line.find('\0');
    const std::string_view argument = command_line.substr(0, end);
    command_line =
        end == std::string_view::npos ? std::string_view{} : command_line.substr(end + 1);
    if (std::exchange(first, false)) continue;  // the program
    if (auth_next) {
      if (offer.xauthority.empty()) offer.xauthority = std::string(argument);
      auth_next = false;
    } else if (argument == "-auth") {
      auth_next = true;
    } else if (offer.display.empty() && argument.starts_with(':')) {
      offer.display = std::string(argument);
    }
  }
  return offer;
}

}  // namespace bz
