#pragma once
// Sorting the technician's "giris" payloads: the control channel recognises its own messages by
// the exact raw start of the payload (no parsing, no trimming) and hands every other one to the
// input thread. A sender must therefore write "t" as the first key without a blank:
// '{"t": "kip"' is an input event. Text and binary messages are sorted alike.

#include <cstdint>
#include <string_view>

namespace bz::denetim {

// Named in English; the comment gives each one's message type on the wire.
enum class ControlKind : std::uint8_t {
  PING,                // "ping:…" (raw text, echoed)
  QUALITY,             // "kalite"
  PICTURE_MODE,        // "kip"
  SCREEN,              // "ekran"
  CHAT,                // "sohbet"
  CLIPBOARD,           // "pano"
  CLIPBOARD_FILES,     // "pano_dosya_koy"
  AUDIO,               // "ses"
  RESTART,             // "yeniden"
  DRAWING,             // "ciz", "ciz_sil", "ciz_kapat" and any longer type starting with "ciz"
  MICROPHONE,          // "mikrofon"
  RECORDING,           // "kayit"
  BLANKING,            // "karart"
  LOCK_AFTER_SESSION,  // "bitince_kilit"
  LOCK,                // "kilitle"
  SECURE_ATTENTION,    // "sas"
  INPUT,               // for the input thread
  DROPPED,             // clipboard or input switched off by the user
};

// The first matching prefix decides. The user's gates are read by the caller at the moment the
// payload is sorted: `clipboard_disabled` drops every '{"t":"pano' payload; `input_disabled` drops
// "sas" and input events. Messages gated inside their handlers ("kilitle", "yeniden") are sorted
// as such.
ControlKind classify_control_payload(std::string_view payload, bool clipboard_disabled,
                                     bool input_disabled);

}  // namespace bz::denetim
