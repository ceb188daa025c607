#include "ev/mod/clipboard_report_session.h"

#include <utility>

namespace bz::mod {

void SessionClipboardReport::watching() { session_->clipboard_watchers_started.fetch_add(1); }

void SessionClipboardReport::text_changed() { session_->status.lock()->pano_degisim += 1; }

void SessionClipboardReport::text_unreadable() { session_->status.lock()->pano_okunamadi += 1; }

void SessionClipboardReport::sequence_handled(std::uint32_t sequence) {
  session_->status.lock()->pano_sira = sequence;
}

void SessionClipboardReport::files_copied(Json notice) {
  *session_->clipboard_outbox.lock() = std::move(notice);
}

std::optional<std::vector<std::filesystem::path>> SessionClipboardReport::files_put() {
  return *session_->received_clipboard_files.lock();
}

void SessionClipboardReport::remember_files_put(std::vector<std::filesystem::path> files) {
  *session_->received_clipboard_files.lock() = std::move(files);
}

}  // namespace bz::mod
