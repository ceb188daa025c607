#pragma once
// One support session on this computer from its start to "bitti": the server session or the
// device's connection request, the wait for the technician with the invitation, the user's
// approval, the hand-over to the peer phase, the closing call and the end text.

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/mod/host_services.h"
#include "ev/mod/peer_phase.h"
#include "ev/mod/support_session.h"
#include "ortak/json.h"
#include "ortak/locked.h"

namespace bz::mod {

// What a session task works with besides its session: the program's come from its composition
// root (ev/host), tests put in fakes.
struct HostSessionDeps {
  std::unique_ptr<PeerPhase> peer_phase;
  std::shared_ptr<HostServices> services;
};

// End text and connection log of the last session of the process that ended.
struct SessionOutcome {
  std::string ileti;
  std::vector<std::string> gunluk;
};
// Written only at the end of a session (under its status lock), read at the start of the next.
Locked<std::optional<SessionOutcome>>& previous_session_outcome();

// The session driver: spawned once per session by destek_al (no request) and by the device
// long-poll (with its connection request "istek", which puts the session in device_request_mode).
// Carries the previous outcome in, runs run_host_session, switches blanking off, applies the
// lock-after-session rule and writes "bitti" with the end text. Run it on a strand: its races
// need both sides on one executor.
asio::awaitable<void> host_session_task(std::optional<Json> request,
                                        std::shared_ptr<SupportSession> session,
                                        HostSessionDeps deps);

// The session body; returns the end text.
asio::awaitable<std::string> run_host_session(std::optional<Json> request,
                                              std::shared_ptr<SupportSession> session,
                                              PeerPhase& peer_phase);

// Spawns host_session_task detached on its own strand of the run time. A fault that escapes the
// task is fatal: a session must never stop without its end text.
void spawn_host_session(std::optional<Json> request, std::shared_ptr<SupportSession> session,
                        HostSessionDeps deps);

}  // namespace bz::mod
