#pragma once
// The clipboard of this computer's desktop: text and file lists, read and written by the host's
// watcher and the technician's commands alike. One interface, so the watcher and the commands
// run on fakes in tests; the desktop's own is an X11 CLIPBOARD owner (clipboard_x11.h) or, on
// a Wayland session, the compositor's remote-desktop session (clipboard_wayland.h).
//
// Every call blocks (a read waits for the clipboard's owner): call it from a worker thread or
// the blocking pool. No call keeps anything locked across calls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/result.h"

namespace bz::pano {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // A number that changes whenever the clipboard's content changes (also by this program's own
  // writes); 0 when the clipboard cannot be reached at all. Cheap: no round trip.
  virtual std::uint32_t sequence_number() = 0;

  // The clipboard text (clipboard_text rules), or none: no text, a file list, or no answer.
  virtual std::optional<std::string> read_text() = 0;
  // Whether the clipboard offers a text; a text that is offered but cannot be read counts.
  virtual bool text_offered() = 0;
  // Puts the text (cut to its first 60,000 characters) on the clipboard; the sequence number
  // after the write.
  virtual Result<std::uint32_t> write_text(std::string_view text) = 0;

  // The file list on the clipboard: at least one path, or none.
  virtual std::optional<std::vector<std::filesystem::path>> read_files() = 0;
  // Whether the clipboard offers a file list.
  virtual bool has_files() = 0;
  // The same without waiting for anybody: from what is known of the clipboard's latest content.
  // For a caller that the clipboard's owner itself may be waiting for (a window thread).
  virtual bool has_files_now() = 0;
  // Puts the paths on the clipboard as a file list; the sequence number after the write.
  virtual Result<std::uint32_t> write_files(std::span<const std::filesystem::path> paths) = 0;

  // A support session starts or ends using this clipboard. What the clipboard opens on the
  // desktop for the sessions (the compositor's remote-desktop session on Wayland, which the
  // desktop shows as being shared) is kept from the first start until the last end, not longer.
  virtual void session_starts() {}
  virtual void session_ends() {}
};

// The clipboard as this program's own windows see it: the X one of $DISPLAY (XWayland's on a
// Wayland session, which the compositor keeps in step with the Wayland one), reached through a
// thread and a connection of its own, started on first use and kept for the life of the process
// (what this program puts on the clipboard lives as long as the process does). The technician's
// commands use it; it never opens a remote-desktop session, which would share this computer's
// screen. The host's desktop clipboard (host/desktop_backend.h) is this same object where the
// desktop is served through X.
Clipboard& application_clipboard();

}  // namespace bz::pano
