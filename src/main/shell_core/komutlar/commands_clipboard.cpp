// The remote-view window's clipboard commands: this computer's clipboard text both ways, the
// files on it offered to the host slice by slice, and files received from the host put on it.
// Only remote-view windows get an answer of substance; clipboard and file work runs on the
// blocking pool (the clipboard itself is served by its own thread).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ev/pano/clipboard.h"
#include "ev/pano/clipboard_formats.h"
#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "main/shell_core/komutlar/tab_tables.h"
#include "main/shell_core/text_rules.h"
#include "main/shell_core/unique_fd.h"
#include "ortak/base64.h"
#include "ortak/incoming_folder.h"
#include "ortak/runtime.h"
#include "ortak/utf8.h"

namespace bz::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view INVALID = "ge\u00e7ersiz";
constexpr std::string_view NOT_FOUND = "Dosya bulunamad\u0131.";
constexpr std::string_view NOT_PUT = "Pano a\u00e7\u0131lamad\u0131.";
constexpr std::string_view NOT_LISTED = "Dosya listede yok.";
constexpr std::string_view NOT_OPENED = "Dosya a\u00e7\u0131lamad\u0131.";
constexpr std::string_view NOT_READ = "Dosya okunamad\u0131.";

constexpr std::size_t MAX_SLICE = 1048576;
constexpr std::size_t MAX_NAME_CHARS = 150;

CommandAnswer reject(std::string_view text) { return CommandAnswer::rejection(std::string(text)); }

// One offered file of `pano_dosyalari_hazirla`.
struct OfferedFile {
  fs::path path;
  std::string name;
  std::uint64_t size = 0;
};

struct Offered {
  std::vector<OfferedFile> files;
  std::uint64_t folders = 0;
};

// The clipboard's paths sorted as the page needs them: folders counted, links and unreadable
// entries left out, files numbered in clipboard order.
Offered offered_files(const std::vector<fs::path>& paths) {
  Offered offered;
  for (const fs::path& path : paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      ++offered.folders;
      continue;
    }
    const std::string name = utf8::sanitize(path.filename().native());
    offered.files.push_back(OfferedFile{path, std::string(utf8::cut_chars(name, MAX_NAME_CHARS)),
                                        static_cast<std::uint64_t>(info.st_size)});
  }
  return offered;
}

Json offered_answer(const Offered& offered) {
  Json files = Json::array();
  std::uint64_t number = 0;
  for (const OfferedFile& file : offered.files) {
    Json entry = Json::object();
    entry["ad"] = file.name;
    entry["boyut"] = file.size;
    entry["no"] = number++;
    files.push_back(std::move(entry));
  }
  Json answer = Json::object();
  answer["dosyalar"] = std::move(files);
  answer["klasor"] = offered.folders;
  return answer;
}

// Up to `length` bytes of the file from byte `offset`, as Base64.
Result<std::string> read_file_slice(const fs::path& path, std::uint64_t offset,
                                    std::size_t length) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return fail(std::string(NOT_OPENED));
  // A slice from the end of the file on is empty (the file system may refuse to seek that far).
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(std::string(NOT_READ));
  if (offset >= static_cast<std::uint64_t>(info.st_size)) return std::string();
  std::string bytes(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(file.get(), bytes.data() + got, length - got,
                              static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string(NOT_READ));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return base64_encode(std::string_view(bytes));
}

pano::Clipboard& clipboard_of(const CommandContext& context) {
  // The technician's clipboard is the one of this program's own windows (on Wayland, an X
  // client of XWayland): reading it never shares the technician's screen.
  return context.clipboard ? *context.clipboard : pano::application_clipboard();
}

}  // namespace

CommandAnswer cmd_pano_dosya_var(const CommandContext& context, const CommandCall& call) {
  if (!is_remote_view_label(call.window_label)) return CommandAnswer::result(false);
  // Answered inside the call on the window thread: from what the clipboard thread last learnt,
  // never by asking the owner (which may be this very window thread).
  return CommandAnswer::result(clipboard_of(context).has_files_now());
}

asio::awaitable<CommandAnswer> cmd_pano_oku(const CommandContext& context, CommandCall call) {
  if (!is_remote_view_label(call.window_label)) co_return CommandAnswer::result(nullptr);
  pano::Clipboard* clipboard = &clipboard_of(context);
  auto read = [clipboard] { return clipboard->read_text(); };
  const std::optional<std::string> text = co_await run_blocking(std::move(read));
  if (!text) co_return CommandAnswer::result(nullptr);
  co_return CommandAnswer::result(*text);
}

asio::awaitable<CommandAnswer> cmd_pano_yaz(const CommandContext& context, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto metin = args.text("metin");
  if (!metin) co_return CommandAnswer::rejection(metin.error());
  if (!is_remote_view_label(call.window_label) ||
      utf8::count_chars(*metin) > pano::MAX_TEXT_CHARS)
    co_return CommandAnswer::result(nullptr);
  pano::Clipboard* clipboard = &clipboard_of(context);
  auto write = [clipboard, text = std::move(*metin)] {
    // Its outcome is not the page's business.
    (void)clipboard->write_text(text);
  };
  co_await run_blocking(std::move(write));
  co_return CommandAnswer::result(nullptr);
}

asio::awaitable<CommandAnswer> cmd_pano_dosya_yaz(const CommandContext& context,
                                                  CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto adlar = args.texts("adlar");
  if (!adlar) co_return CommandAnswer::rejection(adlar.error());
  if (!is_remote_view_label(call.window_label) || adlar->empty() ||
      adlar->size() > pano::MAX_FILES)
    co_return reject(INVALID);
  pano::Clipboard* clipboard = &clipboard_of(context);
  auto put = [clipboard, names = std::move(*adlar)]() -> Result<void> {
    const fs::path folder = incoming_folder_or_temp();
    std::vector<fs::path> paths;
    for (const std::string& name : names) {
      if (!pano::clipboard_file_name_ok(name)) return fail(std::string(INVALID));
      fs::path path = folder / name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(std::string(NOT_FOUND));
      paths.push_back(std::move(path));
    }
    if (!clipboard->write_files(paths).ok()) return fail(std::string(NOT_PUT));
    return {};
  };
  const Result<void> done = co_await run_blocking(std::move(put));
  if (!done) co_return CommandAnswer::rejection(done.error());
  co_return CommandAnswer::result(nullptr);
}

asio::awaitable<CommandAnswer> cmd_pano_dosyalari_hazirla(const CommandContext& context,
                                                          CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto sekme = args.optional_text("sekme");
  if (!sekme) co_return CommandAnswer::rejection(sekme.error());
  if (!is_remote_view_label(call.window_label)) co_return reject(INVALID);
  pano::Clipboard* clipboard = &clipboard_of(context);
  auto list = [clipboard] {
    const auto paths = clipboard->read_files();
    return paths ? offered_files(*paths) : Offered{};
  };
  const Offered offered = co_await run_blocking(std::move(list));
  TabClipboardFiles entry;
  for (const OfferedFile& file : offered.files) entry.files.push_back(file.path);
  const std::string key = session_label(call.window_label, *sekme);
  clipboard_file_table().with_lock([&](auto& entries) { entries[key] = std::move(entry); });
  co_return CommandAnswer::result(offered_answer(offered));
}

asio::awaitable<CommandAnswer> cmd_pano_dosya_parca(const CommandContext&, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto sekme = args.optional_text("sekme");
  if (!sekme) co_return CommandAnswer::rejection(sekme.error());
  auto no = args.whole_number("no");
  if (!no) co_return CommandAnswer::rejection(no.error());
  auto konum = args.whole_number("konum");
  if (!konum) co_return CommandAnswer::rejection(konum.error());
  auto uzunluk = args.whole_number("uzunluk");
  if (!uzunluk) co_return CommandAnswer::rejection(uzunluk.error());
  if (!is_remote_view_label(call.window_label) || *uzunluk > MAX_SLICE) co_return reject(INVALID);

  const std::string key = session_label(call.window_label, *sekme);
  const std::optional<fs::path> path =
      clipboard_file_table().with_lock([&](auto& entries) -> std::optional<fs::path> {
        const auto it = entries.find(key);
        if (it == entries.end() || *no >= it->second.files.size()) return std::nullopt;
        return it->second.files[*no];
      });
  if (!path) co_return reject(NOT_LISTED);
  auto read = [path = *path, offset = *konum, length = static_cast<std::size_t>(*uzunluk)] {
    return read_file_slice(path, offset, length);
  };
  const Result<std::string> slice = co_await run_blocking(std::move(read));
  if (!slice) co_return CommandAnswer::rejection(slice.error());
  co_return CommandAnswer::result(*slice);
}

}  // namespace bz::app
