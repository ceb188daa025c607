#include "main/shell_core/dosyalar/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "main/shell_core/komutlar/tab_tables.h"
#include "ortak/fd_io.h"

namespace bz::app {
namespace {

namespace fs = std::filesystem;

// The longest prefix of `text` of at most `bytes` bytes that ends at a UTF-8 boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::optional<CreatedFile> create_free_file(const fs::path& folder, std::string_view stem,
                                            std::string_view ext) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::nullopt;
  // " (999)" is the longest suffix a candidate gets.
  const std::size_t room = NAME_MAX > ext.size() + 6 ? NAME_MAX - ext.size() - 6 : 0;
  const std::string base(cut_at_boundary(stem, room));
  for (int i = 1; i <= 999; ++i) {
    std::string name = base;
    if (i > 1) name += " (" + std::to_string(i) + ")";
    name += ext;
    // O_EXCL also refuses a symbolic link planted under the name, dangling or not.
    const int fd = ::openat(dir.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return CreatedFile{UniqueFd(fd), folder / name, name};
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

Result<std::string> start_recording(const std::string& key, const fs::path& folder,
                                    std::string_view cleaned_name) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) return fail("Kayıt klasörü açılamadı.");
  std::string_view stem = cleaned_name;
  if (stem.ends_with(".webm")) stem.remove_suffix(5);
  auto created = create_free_file(folder, stem, ".webm");
  if (!created) return fail("Kayıt dosyası açılamadı.");
  std::string name = created->name;
  recording_table().with_lock([&](auto& entries) {
    // A recording the tab had is replaced: its file closes and stays as written.
    entries[key] = TabRecording{std::move(created->file), created->path};
  });
  return name;
}

Result<void> write_recording_chunk(const std::string& key, std::string_view bytes) {
  return recording_table().with_lock([&](auto& entries) -> Result<void> {
    const auto it = entries.find(key);
    if (it == entries.end()) return fail("Kayıt açık değil.");
    TabRecording& recording = it->second;
    if (recording.capped || bytes.size() > RECORDING_LIMIT - recording.total) {
      recording.capped = true;
      return fail("Kayıt 8 GB sınırına ulaştı.");
    }
    if (!write_all(recording.file.get(), bytes, &recording.total))
      return fail("Kayıt yazılamadı (disk dolu olabilir).");
    return {};
  });
}

std::optional<FinishedRecording> finish_recording(const std::string& key) {
  auto taken = recording_table().with_lock([&](auto& entries) -> std::optional<TabRecording> {
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    TabRecording recording = std::move(it->second);
    entries.erase(it);
    return recording;
  });
  if (!taken) return std::nullopt;
  ::fsync(taken->file.get());  // a failed flush is not reported
  taken->file.reset();
  if (taken->total == 0) {
    std::error_code ignored;
    fs::remove(taken->path, ignored);
    return std::nullopt;
  }
  return FinishedRecording{taken->path.filename().string(), taken->total,
                           taken->path.parent_path().string()};
}

bool csv_name_valid(std::string_view ad) {
  if (ad.size() < 10 || ad.size() > 80) return false;
  if (!ad.starts_with("brisundal-") || !ad.ends_with(".csv")) return false;
  if (ad.find("..") != std::string_view::npos) return false;
  for (char c : ad) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> save_csv(const fs::path& folder, std::string_view ad, std::string_view metin) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) return fail("İndirilenler klasörü açılamadı.");
  ad.remove_suffix(4);  // ".csv"
  auto created = create_free_file(folder, ad, ".csv");
  if (!created) return fail("Dosya yazılamadı.");
  // A failed write leaves the file as far as it was written.
  if (!write_all(created->file.get(), metin)) return fail("Dosya yazılamadı.");
  return created->path;
}

bool print_name_valid(std::string_view ad) {
  if (ad.empty() || ad.size() > 200) return false;
  if (ad.find_first_of("/\\:") != std::string_view::npos) return false;
  if (ad.find("..") != std::string_view::npos) return false;
  // Only ASCII letters lower-case to "p", "d" and "f", so the byte test is the full one.
  if (ad.size() < 4) return false;
  std::string end(ad.substr(ad.size() - 4));
  for (char& c : end)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return end == ".pdf";
}

std::optional<fs::path> find_print_document(const fs::path& folder, std::string_view ad) {
  fs::path path = folder / std::string(ad);
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode))
    return std::nullopt;
  return path;
}

}  // namespace bz::app
