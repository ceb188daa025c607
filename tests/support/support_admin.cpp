#include "support/support_admin.h"

#include <utility>

#include "support/support_secrets.h"

namespace bz::testing {

AdminBook::AdminBook(std::vector<std::string> administrators, std::chrono::seconds key_lifetime)
    : administrators_(administrators.begin(), administrators.end()),
      key_lifetime_(key_lifetime) {}

bool AdminBook::is_admin(std::string_view eposta) const {
  return administrators_.contains(eposta);
}

void AdminBook::remember_code(std::string_view eposta, std::string_view kod,
                              Clock::time_point now) {
  codes_[std::string(eposta)] = Code{secret_digest(kod), now + CODE_LIFETIME, 0};
}

std::optional<std::string> AdminBook::open_panel(std::string_view eposta, std::string_view kod,
                                                 Clock::time_point now) {
  const auto it = codes_.find(eposta);
  if (it == codes_.end()) return std::nullopt;
  Code& code = it->second;
  const bool match =
      now < code.expires && kod.size() == 6 && equal_secrets(secret_digest(kod), code.digest);
  if (!match) {
    // Guessing ends after a few tries: a new code must be asked for.
    if (++code.attempts >= MAX_CODE_ATTEMPTS || now >= code.expires) codes_.erase(it);
    return std::nullopt;
  }
  codes_.erase(it);
  std::erase_if(keys_, [&](const auto& k) { return k.second.expires <= now; });
  std::string key = random_key();
  keys_[secret_digest(key)] = Key{std::string(eposta), now + key_lifetime_};
  return key;
}

AdminBook::KeyState AdminBook::check_key(std::string_view key, std::string_view eposta,
                                         Clock::time_point now) const {
  if (key.empty()) return KeyState::unknown;
  const auto it = keys_.find(secret_digest(key));
  if (it == keys_.end() || it->second.eposta != eposta) return KeyState::unknown;
  return now < it->second.expires ? KeyState::valid : KeyState::expired;
}

void AdminBook::log_event(std::int64_t zaman, std::string tur, std::string ayrinti,
                          std::string eposta, std::uint64_t uye_id) {
  if (events_.size() >= MAX_EVENTS) events_.erase(events_.begin());
  events_.push_back(Event{zaman, std::move(tur), std::move(ayrinti), std::move(eposta), uye_id});
}

Json AdminBook::events(std::optional<std::uint64_t> uye_id) const {
  Json list = Json::array();
  for (auto it = events_.rbegin(); it != events_.rend() && list.size() < EVENTS_SHOWN; ++it) {
    if (uye_id && it->uye_id != *uye_id) continue;
    list.push_back(Json{{"ayrinti", it->ayrinti},
                        {"eposta", it->eposta},
                        {"tur", it->tur},
                        {"zaman", it->zaman}});
  }
  return Json{{"olaylar", std::move(list)}};
}

}  // namespace bz::testing
