#include "ev/mod/control_classify.h"

#include <array>

namespace bz::mod {
namespace {

struct Prefix {
  std::string_view bytes;
  ControlKind kind;
};

// In this order; '{"t":"pano' (the clipboard gate) sits between "sohbet" and "pano".
constexpr std::array<Prefix, 5> BEFORE_CLIPBOARD{{
    {"ping:", ControlKind::PING},
    {R"({"t":"kalite")", ControlKind::KALITE},
    {R"({"t":"kip")", ControlKind::KIP},
    {R"({"t":"ekran")", ControlKind::EKRAN},
    {R"({"t":"sohbet")", ControlKind::SOHBET},
}};
constexpr std::string_view CLIPBOARD_FAMILY = R"({"t":"pano)";
constexpr std::array<Prefix, 10> AFTER_CLIPBOARD{{
    {R"({"t":"pano")", ControlKind::PANO},
    {R"({"t":"pano_dosya_koy")", ControlKind::PANO_DOSYA_KOY},
    {R"({"t":"ses")", ControlKind::SES},
    {R"({"t":"yeniden")", ControlKind::YENIDEN},
    {R"({"t":"ciz)", ControlKind::DRAWING},
    {R"({"t":"mikrofon")", ControlKind::MIKROFON},
    {R"({"t":"kayit")", ControlKind::KAYIT},
    {R"({"t":"karart")", ControlKind::KARART},
    {R"({"t":"bitince_kilit")", ControlKind::BITINCE_KILIT},
    {R"({"t":"kilitle")", ControlKind::KILITLE},
}};
constexpr std::string_view SAS = R"({"t":"sas")";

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
  if (payload.starts_with(SAS)) return ControlKind::SAS;
  return ControlKind::INPUT;
}

}  // namespace bz::mod
