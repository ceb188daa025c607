// The peer phase of builds without the WebRTC answerer: the technician's offer cannot be
// answered, so the session is closed on the server at once and ends with a text that says why.

#include <memory>
#include <string>
#include <utility>

#include "ev/mod/peer_phase.h"
#include "ev/mod/session_api.h"

namespace bz::mod {
namespace {

class PeerPhaseNotBuilt final : public PeerPhase {
 public:
  asio::awaitable<std::string> run(std::shared_ptr<SupportSession> session,
                                   PeerPhaseStart start) override {
    auto close = close_session_end(std::move(start.session_key), session->unknown_person != 0);
    co_await std::move(close);
    co_return "Bu derlemede eş bağlantısı (WebRTC) yok; teknisyen bağlanamadı ve oturum kapatıldı.";
  }
};

}  // namespace

std::unique_ptr<PeerPhase> make_peer_phase() { return std::make_unique<PeerPhaseNotBuilt>(); }

}  // namespace bz::mod
