#pragma once
// What the host does with the technician's clipboard messages on "giris": "pano" puts a text on
// this computer's clipboard, "pano_dosya_koy" puts files received into the incoming folder there
// as a file list. Both block: run them on the blocking pool.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ev/pano/clipboard.h"
#include "ev/pano/clipboard_watcher.h"

namespace bz::pano {

// Remembers the text as it reaches the clipboard (its first 60,000 characters), so the watcher
// recognises it when it comes back, and writes it. A failed write forgets it again.
void set_clipboard_from_remote(Clipboard& clipboard, const std::shared_ptr<TextSlot>& received,
                               const std::string& text);

// Puts folder/name of every name on the clipboard, in order, when every name passes
// clipboard_file_name_ok and names an existing plain file (a link is no file); otherwise, with no
// names or no folder, nothing is put and the answer is false. The list is remembered through
// `report` first, so the watcher does not offer it back.
bool put_files_on_clipboard(Clipboard& clipboard, const std::vector<std::string>& names,
                            ClipboardReport& report,
                            const std::optional<std::filesystem::path>& folder);

}  // namespace bz::pano
