#pragma once
// The session's side of the clipboard's reports: counters into the status record, the watchers
// started into `clipboard_watchers_started`, the copied file-list notice into `clipboard_outbox`,
// the list put for the technician in `received_clipboard_files`. Each takes and releases its own
// lock once.

#include <memory>

#include "ev/mod/support_session.h"
#include "ev/pano/clipboard_report.h"

namespace bz::mod {

class SessionClipboardReport final : public pano::ClipboardReport {
 public:
  explicit SessionClipboardReport(std::shared_ptr<SupportSession> session)
      : session_(std::move(session)) {}

  void watching() override;
  void text_changed() override;
  void text_unreadable() override;
  void sequence_handled(std::uint32_t sequence) override;
  void files_copied(Json notice) override;
  std::optional<std::vector<std::filesystem::path>> files_put() override;
  void remember_files_put(std::vector<std::filesystem::path> files) override;

 private:
  std::shared_ptr<SupportSession> session_;
};

}  // namespace bz::mod
