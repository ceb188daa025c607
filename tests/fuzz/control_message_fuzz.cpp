// One payload of the technician's "giris" channel, as the host reads it: sorted by its raw start,
// parsed once, its fields read by every reader of the control messages (the chat line as it is
// kept), as an input event and as a drawing stroke; each reader's promises about its result are
// checked.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ev/cekirdek/capture_handles.h"
#include "ev/cizim/stroke.h"
#include "ev/giris/input_message.h"
#include "ev/denetim/control_classify.h"
#include "ev/denetim/control_fields.h"
#include "ev/mod/peer_description.h"
#include "fuzz_check.h"
#include "ortak/json.h"
#include "ortak/utf8.h"

namespace {

using bz::Json;
using bz::fuzz::require;
using bz::denetim::ControlKind;

void check_sorting(std::string_view payload) {
  using bz::denetim::classify_control_payload;
  const ControlKind open = classify_control_payload(payload, false, false);
  require(open != ControlKind::DROPPED, "nothing is dropped while no gate is closed");
  if (payload.size() < 5) require(open == ControlKind::INPUT, "short payloads are input");

  const bool clipboard_family = payload.starts_with(R"({"t":"pano)");
  const ControlKind no_clipboard = classify_control_payload(payload, true, false);
  require(clipboard_family ? no_clipboard == ControlKind::DROPPED : no_clipboard == open,
          "the clipboard gate drops exactly the clipboard messages");

  const bool input_family = open == ControlKind::INPUT || open == ControlKind::SECURE_ATTENTION;
  const ControlKind no_input = classify_control_payload(payload, false, true);
  require(input_family ? no_input == ControlKind::DROPPED : no_input == open,
          "the input gate drops exactly input events and sas");
}

// A chat line as the host keeps it has no control character left but tabs.
void check_chat_line(const std::string& text) {
  const std::string visible = bz::utf8::strip_control_chars(text);
  require(visible.size() <= text.size(), "stripping never adds");
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const auto b = static_cast<unsigned char>(visible[i]);
    const bool c1 = b == 0xC2 && i + 1 < visible.size() &&
                    static_cast<unsigned char>(visible[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(visible[i + 1]) <= 0x9F;
    require(!((b < 0x20 && b != '\t') || b == 0x7F || c1), "a chat line keeps no control");
  }
}

void check_fields(const Json& message) {
  using namespace bz::denetim;
  using bz::mod::read_session_description;
  (void)loss_field(message);
  require(picture_mode_field(message) <= 2, "a picture mode is 0, 1 or 2");
  if (const auto screen = screen_field(message)) {
    require(*screen < 16 || *screen == 1000, "a screen is below 16 or all screens");
  }
  (void)audio_field(message);
  (void)switched_on_field(message);
  if (const auto text = text_field(message)) check_chat_line(*text);
  require(file_names_field(message).size() <= MAX_CLIPBOARD_FILE_NAMES, "at most 100 file names");
  if (const auto mode = lock_mode_field(message)) require(*mode <= 2, "a lock mode is 0, 1 or 2");
  // The same value may also be read as the technician's offer.
  (void)read_session_description(message);
}

void check_stroke(const Json& message) {
  const auto stroke = bz::cizim::parse_stroke(message);
  if (!stroke) return;
  require(!stroke->points.empty() && stroke->points.size() * 2 <= bz::cizim::MAX_STROKE_NUMBERS,
          "a stroke has 1 to 200 points");
  require(stroke->colour <= bz::cizim::COLOUR_BLUE, "a stroke has one of four colours");
  for (const auto& p : stroke->points) {
    require(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1, "stroke points lie inside the area");
  }
}

void check_input(std::string_view payload) {
  static bz::baglanti::SharedCaptureArea area;  // {0, 0, 1, 1}, as at the start of a connection
  const auto event = bz::giris::parse_input_event(payload, area);
  if (!event) return;
  if (const auto* move = std::get_if<bz::giris::PointerMove>(&*event)) {
    require(std::isfinite(move->x) && std::isfinite(move->y), "a pointer position is finite");
  }
  if (const auto* wheel = std::get_if<bz::giris::WheelEvent>(&*event)) {
    require(wheel->steps != 0 && wheel->steps >= -10 && wheel->steps <= 10,
            "wheel steps are -10 to 10 and not 0");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  check_sorting(payload);

  auto parsed = bz::parse_json(payload);
  const Json message = parsed ? std::move(*parsed) : Json();
  check_fields(message);
  check_stroke(message);
  check_input(payload);
  // What was read can be written back (the writer is recursive) and read again.
  require(bz::parse_json(bz::dump_json(message)).ok(), "a parsed value is written as JSON");
  return 0;
}
