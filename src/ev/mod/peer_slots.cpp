#include "ev/mod/peer_slots.h"

#include <utility>

#include "ev/mod/session_rules.h"
#include "ortak/clock.h"

namespace bz::mod {

asio::awaitable<std::optional<Json>> wait_result_slot(std::shared_ptr<SupportSession> session,
                                                      std::shared_ptr<PendingOfferSlot> offers,
                                                      std::shared_ptr<EndReasonSlot> end_reason) {
  const Instant start = program_clock().now();
  for (;;) {
    // An offer wins even when a stop or an end reason is there too.
    std::optional<Json> offer = std::exchange(*offers->lock(), std::nullopt);
    if (offer) co_return offer;
    if (session->stop_requested.load() != 0) co_return std::nullopt;
    if (end_reason->lock()->has_value()) co_return std::nullopt;
    if (offer_wait_timed_out(start, program_clock().now())) co_return std::nullopt;
    co_await async_sleep(OFFER_WAIT_POLL);
  }
}

}  // namespace bz::mod
