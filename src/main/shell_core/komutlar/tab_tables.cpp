#include "main/shell_core/komutlar/tab_tables.h"

#include <system_error>

namespace bz::app {

// Never destroyed: commands on worker threads may still reach them while the process ends.
TabTable<dosya::FileReceiveState>& incoming_transfer_table() {
  static auto* table = new TabTable<dosya::FileReceiveState>();
  return *table;
}

TabTable<TabRecording>& recording_table() {
  static auto* table = new TabTable<TabRecording>();
  return *table;
}

TabTable<TabClipboardFiles>& clipboard_file_table() {
  static auto* table = new TabTable<TabClipboardFiles>();
  return *table;
}

void close_tab_state(std::string_view closing_key, std::string_view label) {
  incoming_transfer_table().remove_matching(
      closing_key, label, [](dosya::FileReceiveState& entry) { dosya::abort_file_receive(entry); });
  recording_table().remove_matching(closing_key, label,
                                    [](TabRecording& entry) { entry.file.reset(); });
  clipboard_file_table().remove_matching(closing_key, label, [](TabClipboardFiles&) {});
}

}  // namespace bz::app
