#pragma once
// The technician's local files: the session recordings of remote-view tabs, the CSV exports of the
// main window and the print documents that a host forwarded. Files are always created new under a
// free name in their folder and never opened over an existing file or through a symbolic link.
// Folders are passed in, so tests use their own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/shell_core/unique_fd.h"
#include "ortak/result.h"

namespace bz::app {

// A file created new, open for writing.
struct CreatedFile {
  UniqueFd file;
  std::filesystem::path path;
  std::string name;  // the last path component
};

// The first free name among stem + ext, stem + " (2)" + ext, … stem + " (999)" + ext, created
// exclusively in `folder` (which must exist). The stem is cut at a UTF-8 boundary so that every
// candidate fits the file system's name length. Nothing when all 999 exist or a creation fails
// for another reason.
std::optional<CreatedFile> create_free_file(const std::filesystem::path& folder,
                                            std::string_view stem, std::string_view ext);

// ---- recordings of a tab (the entries of recording_table, keyed by TabKey)

inline constexpr std::uint64_t RECORDING_LIMIT = 8ull << 30;          // 8 GiB a recording
inline constexpr std::size_t RECORDING_CHUNK_BASE64_LIMIT = 8 << 20;  // 8 MiB of Base64 a call

// kayit_bas: creates the folder and the recording's file under a free name and makes it the
// tab's open recording (a recording the tab had is closed and kept). Answers the file's name.
Result<std::string> start_recording(const std::string& key,
                                    const std::filesystem::path& folder,
                                    std::string_view cleaned_name);

// kayit_parca's blocking step: appends the chunk under the table's lock. Only bytes that reach
// the file count in the total: a chunk refused by the 8 GiB cap counts nothing, and once the cap
// has refused a chunk every later one of that recording is refused too.
Result<void> write_recording_chunk(const std::string& key, std::string_view bytes);

struct FinishedRecording {
  std::string name;
  std::uint64_t size = 0;
  std::string folder;  // where the file is: the page names it (there is not always a Videos folder)
};
// kayit_bitir: closes the tab's recording; an empty one is deleted and gives nothing.
std::optional<FinishedRecording> finish_recording(const std::string& key);

// ---- CSV exports and print documents

// "brisundal-…​.csv", 10 to 80 bytes of ASCII letters, digits, "-", "_" and ".", without "..".
bool csv_name_valid(std::string_view ad);
inline constexpr std::size_t CSV_TEXT_LIMIT = 8 << 20;

// csv_kaydet's blocking step: the export written new into `folder` (created when missing).
Result<std::filesystem::path> save_csv(const std::filesystem::path& folder, std::string_view ad,
                                       std::string_view metin);

// 1 to 200 bytes, no "/", "\" or ":", no "..", ending in ".pdf" in any case.
bool print_name_valid(std::string_view ad);

// The print document `ad` in `folder` when it is a readable file that is not a folder.
std::optional<std::filesystem::path> find_print_document(const std::filesystem::path& folder,
                                                         std::string_view ad);

}  // namespace bz::app
