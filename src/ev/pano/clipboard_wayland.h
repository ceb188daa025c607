#pragma once
// The clipboard on GNOME's Wayland session, through the selection face of the compositor's
// remote-desktop session (the one the screen and input use): the session reads the clipboard's
// owner changes and answers other programs' pastes on its own bus thread; this class turns texts
// and file lists into the MIME types offered and back, as the X11 clipboard does with its targets.

#include <memory>
#include <mutex>
#include <utility>

#include "ev/masaustu/remote_selection.h"
#include "ev/pano/clipboard.h"

namespace bz::pano {

class WaylandClipboard final : public Clipboard {
 public:
  // `source` gives the running session's selection, or starts a session.
  explicit WaylandClipboard(masaustu::RemoteSelectionSource source) : source_(std::move(source)) {}

  std::uint32_t sequence_number() override;
  std::optional<std::string> read_text() override;
  bool text_offered() override;
  Result<std::uint32_t> write_text(std::string_view text) override;
  std::optional<std::vector<std::filesystem::path>> read_files() override;
  bool has_files() override;
  bool has_files_now() override;
  Result<std::uint32_t> write_files(std::span<const std::filesystem::path> paths) override;
  // The remote-desktop session is kept while support sessions use the clipboard: a call outside
  // them joins the running session (or starts one) only for itself.
  void session_starts() override;
  void session_ends() override;

 private:
  // The session with its clipboard enabled, joined on first use (and again after it ended).
  std::shared_ptr<masaustu::RemoteSelection> session();
  std::optional<std::vector<std::filesystem::path>> files_of(
      masaustu::RemoteSelection& session, const std::vector<std::string>& offered);

  const masaustu::RemoteSelectionSource source_;
  std::mutex mutex_;
  std::shared_ptr<masaustu::RemoteSelection> session_;  // kept only while users_ > 0
  int users_ = 0;                                       // support sessions using the clipboard
};

}  // namespace bz::pano
