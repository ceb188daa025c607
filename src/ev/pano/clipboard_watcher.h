#pragma once
// The host's clipboard watcher: a plain thread per connected phase that notices the user's
// clipboard changes and leaves new texts and file lists for the session to send. It looks at the
// clipboard only when its sequence number moved (or, without a number, every other cycle), and
// sends nothing that was there when it started, nothing the technician sent here, and nothing
// twice in a row.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ev/pano/clipboard.h"
#include "ev/pano/clipboard_report.h"
#include "ortak/clock.h"
#include "ortak/locked.h"

namespace bz::pano {

using TextSlot = Locked<std::optional<std::string>>;

// The slots the watcher shares with the connection and the session.
struct WatcherSlots {
  std::shared_ptr<TextSlot> outgoing_text;  // taken out and sent as "pano" by the session
  std::shared_ptr<TextSlot> received_text;  // the technician's last text, as it was written here
  std::shared_ptr<ClipboardReport> report;  // the session's side
};

class ClipboardWatcher final {
 public:
  // Takes the clipboard as it is now as the starting point (nothing of it is sent), then tells
  // the report it is watching.
  ClipboardWatcher(Clipboard& clipboard, WatcherSlots slots);

  // One cycle: looks at the clipboard when it changed since the last look.
  void cycle();

 private:
  void look(std::uint32_t sequence);
  void on_text(std::string text);
  void on_files(std::vector<std::filesystem::path> files);

  Clipboard& clipboard_;
  WatcherSlots slots_;
  std::uint32_t sequence_ = 0;
  std::optional<std::string> last_text_;
  std::optional<std::vector<std::filesystem::path>> last_files_;
  std::uint64_t cycles_ = 0;
};

// The "pano_dosya" notice of a copied file list: the count and the first file's name.
Json copied_files_notice(const std::vector<std::filesystem::path>& files);

// The thread body: cycles every 500 ms of `clock` until `stop` is set (tested after each cycle).
void clipboard_watcher(Clipboard& clipboard, WatcherSlots slots,
                       std::shared_ptr<std::atomic<bool>> stop, const Clock& clock);

}  // namespace bz::pano
