#pragma once
// The steps of the device long-poll, on injected collaborators so that tests drive them with a
// scripted server and a manual clock. device_poll_loop (device_poll.h) runs DevicePoll::pass
// forever with the program's own collaborators.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ajan/device_poll.h"
#include "ev/cihaz/api_client.h"
#include "ev/cihaz/device_record.h"
#include "ortak/clock.h"
#include "ortak/json.h"

namespace bz::ajan {

inline constexpr std::chrono::seconds IDLE_PAUSE{3};
inline constexpr std::chrono::seconds FIRST_BACKOFF{2};
inline constexpr std::chrono::seconds MAX_BACKOFF{60};
// The server paces the loop by holding each request; this floor between the starts of two
// requests keeps a server that answers at once (an empty or broken 200, a 401 that keeps coming)
// from making the loop spin.
inline constexpr std::chrono::seconds MIN_PASS_INTERVAL{1};
inline constexpr std::chrono::seconds LAN_SURVEY_MAX_AGE{300};
inline constexpr int POLL_TIMEOUT_S = 45;
inline constexpr std::string_view POLL_PATH = "/cihaz/bekle";

inline constexpr std::string_view TEXT_POLL_UNREACHABLE =
    "Sunucuya ula\u015f\u0131lam\u0131yor; yeniden deneniyor.";
inline constexpr std::string_view TEXT_REMOVED_FROM_ACCOUNT =
    "Bu bilgisayar hesaptan kald\u0131r\u0131ld\u0131.";
inline constexpr std::string_view TEXT_REQUEST_REFUSED =
    "Bir ba\u011flant\u0131 iste\u011fi geldi ama ba\u015fka bir oturum s\u00fcrd\u00fc\u011f\u00fc "
    "i\u00e7in al\u0131namad\u0131.";

// What a pass works with. Every member must be set.
struct DevicePollDeps {
  std::function<std::optional<cihaz::DeviceRecord>()> load_record;
  std::function<bool()> access_open;
  // Posts the body to POLL_PATH with POLL_TIMEOUT_S.
  std::function<cihaz::ApiReply(const Json& body)> post;
  std::function<void(const cihaz::DeviceRecord&)> save_record;  // outcome not looked at
  // Forgets the device here: help key, record, autostart entry.
  std::function<void()> forget_device;
  std::function<std::string()> os_name;
  std::function<Json()> hardware_summary;
  std::function<Json()> lan_survey;  // a JSON array of {"ag","mac","yayin"}
  // Starts a wake-on-LAN order on a thread of its own; must not wait for it.
  std::function<void(Json order)> start_wake;
  // Spawns the session task of a connection request; must not wait for it.
  std::function<void(Json request, std::shared_ptr<mod::SupportSession> session)> spawn_session;
  // Tells the server that a request's session ("ev_anahtari") was refused because another
  // session runs; must not wait for it.
  std::function<void(std::string session_key)> refuse_busy;
  std::shared_ptr<const Clock> clock;
};

enum class PassEnd { idle, answered, removed, failed };

// A connection request is an object carrying the session key ("ev_anahtari") the session needs;
// anything else in "istek" is ignored rather than allowed to replace the current session.
bool is_connection_request(const Json& istek);

// "Ad (eposta)": "?" for a missing name, nothing for a missing address.
std::string person_text(const Json& istek);

// Accepts or refuses one connection request under the variant's rules: the current session of
// the slot is tested and replaced under the slot's lock; a replaced session that has not ended
// is told to stop. Returns whether it was accepted; a refusal is written to the device state.
bool handle_connection_request(const PollVariant& variant, const DevicePollDeps& deps,
                               const Json& istek);

class DevicePoll final {
 public:
  DevicePoll(PollVariant variant, DevicePollDeps deps);

  // One pass, its pause included.
  PassEnd pass();
  std::chrono::seconds backoff() const { return backoff_; }

 private:
  Json request_body(const cihaz::DeviceRecord& record);
  void handle_answer(const cihaz::DeviceRecord& record, const Json& reply);
  void pause_until(Instant until);

  PollVariant variant_;
  DevicePollDeps deps_;
  std::chrono::seconds backoff_ = FIRST_BACKOFF;
  std::optional<Json> lan_survey_;
  Instant lan_survey_at_{};
};

}  // namespace bz::ajan
