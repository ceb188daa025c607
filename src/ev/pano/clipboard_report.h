#pragma once
// What the clipboard's host side tells the session and asks of it: the watcher's counters, the
// notice of a copied file list, and the file list this program put on the clipboard for the
// technician (kept by the session, so a later connection's watcher recognises it too).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "ortak/json.h"

namespace bz::pano {

class ClipboardReport {
 public:
  virtual ~ClipboardReport() = default;
  // The watcher has taken the clipboard as it is now as its starting point: from here on, every
  // change is looked at. Called once per watcher, on its thread.
  virtual void watching() = 0;
  // A local text was handed over for sending ("pano_degisim").
  virtual void text_changed() = 0;
  // A text was offered but could not be read this cycle ("pano_okunamadi").
  virtual void text_unreadable() = 0;
  // The sequence number last handled ("pano_sira").
  virtual void sequence_handled(std::uint32_t sequence) = 0;
  // The "pano_dosya" notice of a copied file list, replacing one not yet sent.
  virtual void files_copied(Json notice) = 0;
  // The file list last put on the clipboard for the technician, and putting a new one.
  virtual std::optional<std::vector<std::filesystem::path>> files_put() = 0;
  virtual void remember_files_put(std::vector<std::filesystem::path> files) = 0;
};

}  // namespace bz::pano
