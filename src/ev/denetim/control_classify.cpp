#include "ev/denetim/control_classify.h"

#include <array>

namespace bz::denetim {
namespace {

struct Prefix {
  std::string_view bytes;
  ControlKind kind;
};

// In this order; '{"t":"pano' (the clipboard gate) sits between "sohbet" and "pano".
constexpr std::array<Prefix, 5> BEFORE_CLIPBOARD{{
    {"ping:", ControlKind::PING},
    {R"({"t":"kalite")", ControlKind::QUALITY},
    {R"({"t":"kip")", ControlKind::PICTURE_MODE},
    {R"({"t":"ekran")", ControlKind::SCREEN},
    {R"({"t":"sohbet")", ControlKind::CHAT},
}};
constexpr std::string_view CLIPBOARD_FAMILY = R"({"t":"pano)";
constexpr std::array<Prefix, 10> AFTER_CLIPBOARD{{
    {R"({"t":"pano")", ControlKind::CLIPBOARD},
    {R"({"t":"pano_dosya_koy")", ControlKind::CLIPBOARD_FILES},
    {R"({"t":"ses")", ControlKind::AUDIO},
    {R"({"t":"yeniden")", ControlKind::RESTART},
    {R"({"t":"ciz)", ControlKind::DRAWING},
    {R"({"t":"mikrofon")", ControlKind::MICROPHONE},
    {R"({"t":"kayit")", ControlKind::RECORDING},
    {R"({"t":"karart")", ControlKind::BLANKING},
    {R"({"t":"bitince_kilit")", ControlKind::LOCK_AFTER_SESSION},
    {R"({"t":"kilitle")", ControlKind::LOCK},
}};
constexpr std::string_view SECURE_ATTENTION_PREFIX = R"({"t":"sas")";

template <std::size_t N>
bool first_match(std::string_view payload, const std::array<Prefix, N>& prefixes,
                 ControlKind* kind) {
  for (const Prefix& p : prefixes) {
    if (payload.starts_with(p.bytes)) {
      *kind = p.kind;
      return true;
    }
  }
  return false;
}

}  // namespace

ControlKind classify_control_payload(std::string_view payload, bool clipboard_disabled,
                                     bool input_disabled) {
  ControlKind kind = ControlKind::INPUT;
  if (first_match(payload, BEFORE_CLIPBOARD, &kind)) return kind;
  if (clipboard_disabled && payload.starts_with(CLIPBOARD_FAMILY)) return ControlKind::DROPPED;
  if (first_match(payload, AFTER_CLIPBOARD, &kind)) return kind;
  if (input_disabled) return ControlKind::DROPPED;
  if (payload.starts_with(SECURE_ATTENTION_PREFIX)) return ControlKind::SECURE_ATTENTION;
  return ControlKind::INPUT;
}

}  // namespace bz::denetim
