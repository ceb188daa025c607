#pragma once
// Hand-over slots between the connected-phase signalling task and the session task.

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "ev/mod/support_session.h"
#include "ortak/json.h"
#include "ortak/locked.h"

namespace bz::mod {

// The newest offer ("aciklama") that arrived while the session was connecting or connected.
using PendingOfferSlot = Locked<std::optional<Json>>;
// The server's reason for ending the connected session, as the end text.
using EndReasonSlot = Locked<std::optional<std::string>>;

// Waits for a new offer after a drop: takes the offer at once and then every 300 ms; ends empty
// when the session is stopped, an end reason arrives, or more than 60 s have passed.
asio::awaitable<std::optional<Json>> wait_result_slot(std::shared_ptr<SupportSession> session,
                                                      std::shared_ptr<PendingOfferSlot> offers,
                                                      std::shared_ptr<EndReasonSlot> end_reason);

}  // namespace bz::mod
