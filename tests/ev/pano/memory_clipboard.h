#pragma once
// A clipboard held in memory, for the tests of what uses the clipboard.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ev/pano/clipboard.h"
#include "ev/pano/clipboard_formats.h"

namespace bz::pano {

// A clipboard in memory: a text or a file list; every write and every copy moves the number.
class MemoryClipboard final : public Clipboard {
 public:
  std::uint32_t sequence = 7;
  std::optional<std::string> text;
  std::optional<std::vector<std::filesystem::path>> files;
  bool unreadable = false;  // a text is offered but cannot be read
  bool writable = true;
  bool numbered = true;  // false: no access to the sequence number

  void copy_text(std::string t) {
    text = std::move(t);
    files.reset();
    ++sequence;
  }
  void copy_files(std::vector<std::filesystem::path> f) {
    files = std::move(f);
    text.reset();
    ++sequence;
  }

  std::uint32_t sequence_number() override { return numbered ? sequence : 0; }
  std::optional<std::string> read_text() override {
    if (unreadable) return std::nullopt;
    return text;
  }
  bool text_offered() override { return text.has_value(); }
  Result<std::uint32_t> write_text(std::string_view t) override {
    if (!writable) return fail("Pano açılamadı.");
    copy_text(clipboard_text(t));
    return sequence;
  }
  std::optional<std::vector<std::filesystem::path>> read_files() override { return files; }
  bool has_files() override { return files.has_value(); }
  bool has_files_now() override { return has_files(); }
  Result<std::uint32_t> write_files(std::span<const std::filesystem::path> paths) override {
    if (!writable) return fail("Pano açılamadı.");
    copy_files({paths.begin(), paths.end()});
    return sequence;
  }
};

}  // namespace bz::pano
