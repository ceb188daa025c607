#pragma once
// The administration of the local support server: which accounts are administrators, the
// one-time e-mail code that opens the panel, the short-lived panel keys ("X-Yonetim") and the log
// of what administrators did. Keys and codes are kept only as digests.
//
// Not thread-safe: SupportServer calls every member under its own mutex.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/support_types.h"

namespace bz::testing {

class AdminBook final {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes CODE_LIFETIME{10};
  static constexpr unsigned MAX_CODE_ATTEMPTS = 5;
  static constexpr std::size_t MAX_EVENTS = 1000;
  static constexpr std::size_t EVENTS_SHOWN = 100;

  AdminBook(std::vector<std::string> administrators, std::chrono::seconds key_lifetime);

  bool is_admin(std::string_view eposta) const;
  std::chrono::seconds key_lifetime() const { return key_lifetime_; }

  void remember_code(std::string_view eposta, std::string_view kod, Clock::time_point now);
  // A new panel key for a right code (which is used up); nothing otherwise.
  std::optional<std::string> open_panel(std::string_view eposta, std::string_view kod,
                                        Clock::time_point now);

  enum class KeyState { valid, unknown, expired };
  KeyState check_key(std::string_view key, std::string_view eposta, Clock::time_point now) const;

  void log_event(std::int64_t zaman, std::string tur, std::string ayrinti, std::string eposta,
                 std::uint64_t uye_id);
  // {"olaylar": [{"zaman", "tur", "ayrinti", "eposta"}]}, newest first; only the member's when
  // `uye_id` is given.
  Json events(std::optional<std::uint64_t> uye_id) const;

 private:
  struct Code {
    std::string digest;
    Clock::time_point expires;
    unsigned attempts = 0;
  };
  struct Key {
    std::string eposta;
    Clock::time_point expires;
  };
  struct Event {
    std::int64_t zaman;
    std::string tur, ayrinti, eposta;
    std::uint64_t uye_id;
  };
  std::set<std::string, std::less<>> administrators_;
  std::chrono::seconds key_lifetime_;
  std::map<std::string, Code, std::less<>> codes_;  // by e-mail
  std::map<std::string, Key, std::less<>> keys_;    // by key digest
  std::vector<Event> events_;
};

}  // namespace bz::testing
