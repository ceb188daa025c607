#include "ev/mod/session_commands.h"

#include "ev/mod/chat.h"

namespace bz::mod {

using SessionRef = std::shared_ptr<SupportSession>;

std::string destek_durum(SessionSlot& slot) {
  // Only the copy happens under the locks; the JSON is written after they are released.
  const std::optional<SupportStatus> copy =
      slot.with_lock([](const SessionRef& session) -> std::optional<SupportStatus> {
        if (!session) return std::nullopt;
        return clone_status(*session->status.lock());
      });
  return copy ? status_json(*copy) : "null";
}

void destek_onay(bool izin, SessionSlot& slot) {
  slot.with_lock([&](const SessionRef& session) {
    if (session) session->approval_answer = izin ? APPROVAL_YES : APPROVAL_NO;
  });
}

void destek_gezgin_izin(bool izin, SessionSlot& slot) {
  slot.with_lock([&](const SessionRef& session) {
    if (!session) return;
    session->explorer_permission = izin ? EXPLORER_GRANTED : EXPLORER_REFUSED;
    auto status = session->status.lock();
    status->gezgin_soru = false;
    status->gezgin_izinli = izin;
  });
}

void destek_izinler(std::optional<bool> giris, std::optional<bool> pano, SessionSlot& slot) {
  slot.with_lock([&](const SessionRef& session) {
    if (!session) return;
    if (giris) session->input_disabled = *giris ? 0 : 1;
    if (pano) session->clipboard_disabled = *pano ? 0 : 1;
    auto status = session->status.lock();
    status->giris_kapali = session->input_disabled != 0;
    status->pano_kapali = session->clipboard_disabled != 0;
  });
}

bool destek_sohbet(std::string_view m, SessionSlot& slot) {
  return slot.with_lock(
      [&](const SessionRef& session) { return session && send_chat_message(*session, m); });
}

}  // namespace bz::mod
