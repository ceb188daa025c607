#pragma once
// The session as its control channel sees it (kanal::ControlSession): the user's switches, the
// flags and chat lines written into the status record, the lock chosen for the end, and the
// blanking window started through this computer's host services.

#include <memory>
#include <string_view>

#include "ev/kanal/control_session.h"
#include "ev/mod/host_services.h"
#include "ev/mod/support_session.h"

namespace bz::mod {

class SessionControl final : public kanal::ControlSession {
 public:
  SessionControl(std::shared_ptr<SupportSession> session, std::shared_ptr<HostServices> services)
      : session_(std::move(session)), services_(std::move(services)) {}

  bool input_switched_off() override;
  bool clipboard_switched_off() override;
  void chat_received(std::string_view text) override;
  void drawing_shown(bool shown) override;
  void microphone_switched(bool on) override;
  void recording_switched(bool on) override;
  void lock_after_session_chosen(std::uint8_t mode) override;
  asio::awaitable<Json> switch_blanking(bool on) override;
  std::shared_ptr<pano::ClipboardReport> clipboard_report() override;

 private:
  std::shared_ptr<SupportSession> session_;
  std::shared_ptr<HostServices> services_;
};

}  // namespace bz::mod
