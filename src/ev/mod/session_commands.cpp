#include "ev/mod/session_commands.h"

#include <chrono>
#include <utility>

#include "ev/mod/chat.h"
#include "ev/mod/invitation_slot.h"

namespace bz::mod {

using SessionRef = std::shared_ptr<SupportSession>;

std::shared_ptr<SupportSession> destek_al(std::optional<bool> onay, std::optional<bool> uzun,
                                          SessionSlot& slot, HostSessionDeps deps) {
  auto session = std::make_shared<SupportSession>(
      SessionOptions{.ask_approval = onay.value_or(true), .long_lived_id = uzun.value_or(false)});
  slot.with_lock([&](SessionRef& current) {
    if (current) current->request_stop();
    current = session;
  });
  spawn_host_session(std::nullopt, session, std::move(deps));
  return session;
}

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
    if (session) session->answer_file_access(izin);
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

void destek_bitir(std::optional<bool> tanimiyorum, SessionSlot& slot) {
  set_session_flag(tanimiyorum.value_or(false), slot);
}

bool davet_var() { return pending_invite_code().has(); }

void set_session_flag(bool tanimiyorum, SessionSlot& slot) {
  slot.with_lock([&](const SessionRef& session) {
    if (!session) return;
    // Written first: whoever sees the stop also sees the mark. The mark is never cleared: the
    // exit's own stop (false) must not undo a report the user made just before quitting.
    if (tanimiyorum) session->unknown_person.store(1);
    session->request_stop();
  });
}

bool wait_for_reported_end(std::chrono::milliseconds limit, SessionSlot& slot) {
  const SessionRef session = slot.get();
  if (!session || session->unknown_person.load() == 0) return true;
  return session->wait_for_end(limit);
}

}  // namespace bz::mod
