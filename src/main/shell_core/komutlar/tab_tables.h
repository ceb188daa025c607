#pragma once
// The per-tab state of the technician's remote-view windows: three process-wide tables keyed by
// TabKey (session_label), each behind a mutex of its own. Entries are filled by the commands of
// remote-view tabs and removed by the commands that finish them or by close_tab_state.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ev/dosya/file_receive.h"
#include "main/shell_core/text_rules.h"
#include "main/shell_core/unique_fd.h"

namespace bz::app {

// The tab's open session recording. Removing the entry closes the file and leaves it on disk.
struct TabRecording {
  UniqueFd file;
  std::filesystem::path path;
  std::uint64_t total = 0;  // bytes written to the file
  bool capped = false;      // the 8 GiB cap refused a chunk: every later one is refused too
};

// The local files that a tab prepared from the clipboard; nothing to release.
struct TabClipboardFiles {
  std::vector<std::filesystem::path> files;
};

template <class Entry>
class TabTable final {
 public:
  TabTable() = default;
  TabTable(const TabTable&) = delete;
  TabTable& operator=(const TabTable&) = delete;

  // Runs fn(std::map<std::string, Entry>&) under the table's lock. Entries are made in place
  // (entries[key]), so an Entry need not be movable.
  template <class Fn>
  decltype(auto) with_lock(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(entries_);
  }

  // Removes the entries that tab_label_match gives to (closing_key, label) and hands each to
  // on_removed, all under the table's lock.
  template <class Fn>
  void remove_matching(std::string_view closing_key, std::string_view label, Fn&& on_removed) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (tab_label_match(closing_key, label, it->first)) {
        on_removed(it->second);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The receive state of what a host gives to each tab (its 20 GiB limit counts per tab).
TabTable<dosya::FileReceiveState>& incoming_transfer_table();
TabTable<TabRecording>& recording_table();
TabTable<TabClipboardFiles>& clipboard_file_table();

// Drops what a closing tab (closing_key = label#sN) or a closing window (closing_key = label)
// leaves in the three tables, one table after the other: partial received files are deleted,
// recordings closed and kept, prepared clipboard lists forgotten.
void close_tab_state(std::string_view closing_key, std::string_view label);

}  // namespace bz::app
