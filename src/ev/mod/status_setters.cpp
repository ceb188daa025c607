#include "ev/mod/status_setters.h"

#include <string>

namespace bz::mod {

void reset_status_for_run(SupportSession& session, bool device_request_mode) {
  auto status = session.status.lock();
  *status = fresh_status(*status, device_request_mode);
}

void set_drawing_flag(SupportSession& session, bool overlay_channel_exists) {
  session.status.lock()->cizim = overlay_channel_exists;
}

void set_microphone_flag(SupportSession& session, bool on) { session.status.lock()->mikrofon = on; }

void set_recording_flag(SupportSession& session, bool on) { session.status.lock()->kayit = on; }

void set_session_identity(SupportSession& session, bool device_request_mode, const Json& reply) {
  static const Json NO_PERSON;
  const Json* person = &NO_PERSON;
  if (reply.is_object()) {
    const auto it = reply.find("baglanan");
    if (it != reply.end()) person = &*it;
  }
  std::string kimlik = json_text(reply, "kimlik");
  std::string parola = json_text(reply, "parola");
  std::string ad = json_text(*person, "ad");
  std::string eposta = json_text(*person, "eposta");

  auto status = session.status.lock();
  status->asama = device_request_mode ? Stage::connecting : Stage::waiting;
  status->kimlik = std::move(kimlik);
  status->parola = std::move(parola);
  status->baglanan_ad = std::move(ad);
  status->baglanan_eposta = std::move(eposta);
}

void set_stage_awaiting_approval(SupportSession& session) { session.status.lock()->asama = Stage::approval; }

void set_stage_connecting(SupportSession& session) {
  session.status.lock()->asama = Stage::connecting;
}

}  // namespace bz::mod
