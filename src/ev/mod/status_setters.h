#pragma once
// Small updates of the session's status record; each takes and releases the status lock.

#include <string_view>

#include "ev/mod/support_session.h"
#include "ortak/json.h"

namespace bz::mod {

// Replaces the record at the start of a run of the session task (see fresh_status).
void reset_status_for_run(SupportSession& session, bool device_request_mode);

// "cizim": whether the drawing overlay's channel exists.
void set_drawing_flag(SupportSession& session, bool overlay_channel_exists);
void set_microphone_flag(SupportSession& session, bool on);
void set_recording_flag(SupportSession& session, bool on);

// From the "/oturum/ac" reply or the device's connection request: the stage ("bekliyor", or
// "baglaniyor" in device_request_mode), "kimlik", "parola" and the connecting person's "ad" and
// "eposta" under "baglanan"; a missing or non-text value becomes the empty text.
void set_session_identity(SupportSession& session, bool device_request_mode, const Json& reply);

// The stage ("asama") "onay": the user is asked to approve the connection.
void set_stage_awaiting_approval(SupportSession& session);
// The stage "baglaniyor".
void set_stage_connecting(SupportSession& session);

}  // namespace bz::mod
