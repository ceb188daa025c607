#pragma once
// The host session's time limits and reply readings as pure functions, so their boundaries can be
// tested without waiting.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ortak/clock.h"
#include "ortak/json.h"

namespace bz::mod {

inline constexpr Duration APPROVAL_LIMIT = std::chrono::seconds(30);
inline constexpr Duration APPROVAL_POLL = std::chrono::milliseconds(200);
// A device connection request gives the technician this long to send an offer.
inline constexpr Duration ARRIVAL_LIMIT = std::chrono::seconds(60);
inline constexpr Duration OFFER_WAIT_LIMIT = std::chrono::seconds(60);
inline constexpr Duration OFFER_WAIT_POLL = std::chrono::milliseconds(300);
// How often a task that waits on the server looks at stop_requested, so a stop never waits for a
// long-poll to return.
inline constexpr Duration STOP_POLL = std::chrono::milliseconds(200);
// The least time from the start of one session long-poll to the start of the next. A server that
// holds its long-polls never meets it, so the next poll still follows its reply at once; one that
// answers at once is asked no more often than this, instead of dozens of times a second.
inline constexpr Duration MIN_POLL_INTERVAL = std::chrono::seconds(1);

// Each limit is passed only once more than its span has gone by; the span itself still waits.
inline bool limit_passed(Instant start, Instant now, Duration limit) { return now - start > limit; }
inline bool approval_timed_out(Instant start, Instant now) {
  return limit_passed(start, now, APPROVAL_LIMIT);
}
inline bool arrival_timed_out(Instant start, Instant now) {
  return limit_passed(start, now, ARRIVAL_LIMIT);
}
inline bool offer_wait_timed_out(Instant start, Instant now) {
  return limit_passed(start, now, OFFER_WAIT_LIMIT);
}

// The member as a signed 64-bit integer; 0 when it is missing, not an integer, a fraction or
// beyond the signed range. `object` may be any JSON value.
std::int64_t json_int64_or_zero(const Json& object, std::string_view key);

// What one waiting long-poll reply carries for the loop.
struct WaitingMessages {
  std::int64_t last_message_no = 0;  // the larger of the one before and every "no" seen
  std::optional<Json> offer;         // the last "offer" of the reply, else the one before
};

// Walks "iletiler" in array order: "son" becomes the highest "no" seen, and each element whose
// "ileti"."tur" is exactly "offer" replaces the pending offer with its "aciklama" (null when
// missing). Anything that is not an array, not an object or not an integer is passed over.
WaitingMessages read_waiting_messages(const Json& reply, WaitingMessages before);

// The lock-after-session rule: only a session started by a device connection request locks;
// "her" always, "otomatik" when the computer was locked when the session started, "yok" never.
bool lock_after_session_applies(bool device_request_mode, std::uint8_t mode, bool locked_at_start);

}  // namespace bz::mod
