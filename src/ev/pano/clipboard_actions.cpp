#include "ev/pano/clipboard_actions.h"

#include <sys/stat.h>

#include "ev/pano/clipboard_formats.h"

namespace bz::pano {

void set_clipboard_from_remote(Clipboard& clipboard, const std::shared_ptr<TextSlot>& received,
                               const std::string& text) {
  const std::string kept = clipboard_text(text);
  *received->lock() = kept;
  if (!clipboard.write_text(kept).ok()) {
    auto slot = received->lock();
    if (*slot == kept) slot->reset();
  }
}

bool put_files_on_clipboard(Clipboard& clipboard, const std::vector<std::string>& names,
                            ClipboardReport& report,
                            const std::optional<std::filesystem::path>& folder) {
  if (!folder || names.empty()) return false;
  std::vector<std::filesystem::path> paths;
  for (const std::string& name : names) {
    if (!clipboard_file_name_ok(name)) return false;
    std::filesystem::path path = *folder / name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    paths.push_back(std::move(path));
  }
  report.remember_files_put(paths);
  // The clipboard's own thread makes the list this program's clipboard; this waits for it.
  return clipboard.write_files(paths).ok();
}

}  // namespace bz::pano
