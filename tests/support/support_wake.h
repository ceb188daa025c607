#pragma once
// Wake-on-LAN on the local support server: the LAN survey ("ag") each enrolled computer sends
// with its device long-poll, and the technician's "/bilgisayarlarim/uyandir", which asks every
// other online computer of the account that shares a LAN with the sleeping one to send its magic
// packets. The order waits for that computer's next "/cihaz/bekle" reply as "uyandir".
//
// Not thread-safe: SupportServer calls every member under its own mutex.

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/support_devices.h"
#include "support/support_types.h"

namespace bz::testing {

class WakeBook final {
 public:
  using Clock = std::chrono::steady_clock;
  // A computer counts as online this long after the start of its last long-poll.
  static constexpr std::chrono::seconds ONLINE_FOR{60};
  static constexpr std::size_t MAX_ENTRIES = 8;

  // The "ag" of a long-poll of `kimlik`: its well-formed entries {"ag", "mac", "yayin"} (at most
  // 8) replace the computer's last survey, and the computer counts as online from `now`.
  void note_survey(std::string_view kimlik, const Json& ag, Clock::time_point now);
  // Forgets a computer that left its account.
  void forget(std::string_view kimlik);

  // POST "/bilgisayarlarim/uyandir" {"kimlik"} of the account `eposta`: an order for each helper
  // and {"yardimci": [their names]}; 404 when the computer is not the account's, 409 when no
  // online computer of the account shares its LAN.
  SupportReply order_wake(const Json& body, std::string_view eposta,
                          const std::vector<EnrolledDevice>& devices, Clock::time_point now);
  // Whether another online computer of the same account shares a LAN with `kimlik`.
  bool can_be_woken(std::string_view kimlik, const std::vector<EnrolledDevice>& devices,
                    Clock::time_point now) const;

  // The oldest order waiting for `kimlik`, taken out; nothing when none waits.
  std::optional<Json> take_order(std::string_view kimlik);
  bool has_order(std::string_view kimlik) const;

 private:
  struct Computer {
    Json survey = Json::array();
    std::optional<Clock::time_point> seen;
    std::deque<Json> orders;
  };
  bool online(const Computer& computer, Clock::time_point now) const;
  // Helpers of `target` among `devices`: (helper's kimlik, its order).
  std::vector<std::pair<const EnrolledDevice*, Json>> helpers(
      std::string_view target, const std::vector<EnrolledDevice>& devices,
      Clock::time_point now) const;

  std::map<std::string, Computer, std::less<>> computers_;  // by kimlik
};

}  // namespace bz::testing
