#pragma once
// The clipboard as the X11 CLIPBOARD selection. A thread of its own with a connection of its
// own and a hidden window: it owns the selection for what this program puts on the clipboard and
// answers other programs' requests for it (large answers in INCR steps), asks the owner for the
// content on a read (following INCR), and counts the selection's owner changes that the XFixes
// extension reports as the clipboard's sequence number.
//
// Texts travel as UTF8_STRING (STRING, TEXT and text/plain;charset=utf-8 besides), file lists as
// text/uri-list (and the file managers' x-special/gnome-copied-files). A clipboard that offers a
// list of local files counts as holding files and no text.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "ev/pano/clipboard.h"

namespace bz::pano {

struct X11ClipboardOptions {
  std::string display;  // empty: $DISPLAY
  // Answers larger than this go in INCR steps of at most this size (never more than the
  // server's largest request allows).
  std::size_t incremental_above = 256 * 1024;
  // How long the selection's owner may take for one step of an answer.
  std::chrono::milliseconds answer_time{1000};
};

class X11Clipboard final : public Clipboard {
 public:
  explicit X11Clipboard(X11ClipboardOptions options = {});
  ~X11Clipboard() override;  // stops the thread and waits for it
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Whether the display could be reached (otherwise every read gives none and every write fails).
  bool connected() const;

  std::uint32_t sequence_number() override;
  std::optional<std::string> read_text() override;
  bool text_offered() override;
  Result<std::uint32_t> write_text(std::string_view text) override;
  std::optional<std::vector<std::filesystem::path>> read_files() override;
  bool has_files() override;
  // After each change of owner the clipboard thread asks the new owner what it offers.
  bool has_files_now() override;
  Result<std::uint32_t> write_files(std::span<const std::filesystem::path> paths) override;

 private:
  class Worker;
  std::optional<std::vector<std::uint32_t>> targets(bool* silent = nullptr);
  std::optional<std::vector<std::filesystem::path>> files_among(
      const std::vector<std::uint32_t>& offered);

  std::unique_ptr<Worker> worker_;
};

}  // namespace bz::pano
