#include "ev/pano/clipboard_watcher.h"

#include <utility>

#include "ortak/utf8.h"

namespace bz::pano {
namespace {

constexpr auto CYCLE = std::chrono::milliseconds(500);
constexpr std::size_t NOTICE_NAME_CHARS = 80;

}  // namespace

Json copied_files_notice(const std::vector<std::filesystem::path>& files) {
  const std::string name = utf8::sanitize(files.front().filename().native());
  Json notice = Json::object();
  notice["ad"] = std::string(utf8::cut_chars(name, NOTICE_NAME_CHARS));
  notice["sayi"] = files.size();
  notice["t"] = "pano_dosya";
  return notice;
}

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, WatcherSlots slots)
    : clipboard_(clipboard), slots_(std::move(slots)) {
  sequence_ = clipboard_.sequence_number();
  last_text_ = clipboard_.read_text();
  if (clipboard_.has_files()) last_files_ = clipboard_.read_files();
  slots_.report->watching();
}

void ClipboardWatcher::cycle() {
  ++cycles_;
  const std::uint32_t sequence = clipboard_.sequence_number();
  // Without a number (no access to it) the clipboard is looked at every other cycle.
  if (sequence != sequence_ || (sequence_ == 0 && cycles_ % 2 == 1)) look(sequence);
}

void ClipboardWatcher::look(std::uint32_t sequence) {
  if (auto text = clipboard_.read_text()) {
    on_text(std::move(*text));
  } else if (clipboard_.text_offered()) {
    // Offered but not readable now: counted, and tried again next cycle.
    slots_.report->text_unreadable();
    return;
  } else if (clipboard_.has_files()) {
    if (auto files = clipboard_.read_files()) on_files(std::move(*files));
  }
  slots_.report->sequence_handled(sequence);
  sequence_ = sequence;
}

void ClipboardWatcher::on_text(std::string text) {
  // The technician's own text coming back is no change of the user's. It is recognised once:
  // after that the user may copy the same text again and it is sent like any other.
  bool echo = false;
  {
    auto received = slots_.received_text->lock();
    if (*received == text) {
      echo = true;
      received->reset();
    }
  }
  if (!echo && last_text_ != text) {
    slots_.report->text_changed();
    *slots_.outgoing_text->lock() = text;
  }
  last_text_ = std::move(text);
}

void ClipboardWatcher::on_files(std::vector<std::filesystem::path> files) {
  const bool put_here = slots_.report->files_put() == files;
  if (put_here || last_files_ == files) return;
  slots_.report->files_copied(copied_files_notice(files));
  last_files_ = std::move(files);
}

void clipboard_watcher(Clipboard& clipboard, WatcherSlots slots,
                       std::shared_ptr<std::atomic<bool>> stop, const Clock& clock) {
  ClipboardWatcher watcher(clipboard, std::move(slots));
  do {
    clock.sleep_for(CYCLE);
    watcher.cycle();
  } while (!stop->load());
}

}  // namespace bz::pano
