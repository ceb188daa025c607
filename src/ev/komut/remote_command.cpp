#include "ev/komut/remote_command.h"

#include "ortak/utf8.h"

namespace bz::komut {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void drop_trailing_line_feeds(std::string& text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
}

}  // namespace

Result<CommandRequest> read_command_request(const Json& request) {
  CommandRequest r;
  const std::string command = json_text(request, "komut");
  const std::string_view trimmed = utf8::trim_white_space(command);
  const std::size_t chars = utf8::count_chars(trimmed);
  if (chars == 0 || chars > MAX_COMMAND_CHARS) return fail("Komut boş ya da çok uzun.");
  r.command = std::string(trimmed);
  const std::string folder = json_text(request, "klasor");
  r.folder = std::string(utf8::cut_chars(utf8::trim_white_space(folder), MAX_FOLDER_CHARS));
  if (r.folder.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
    return fail("Geçersiz klasör.");
  }
  // A NUL cannot reach the shell inside an argument: the command would be cut short at it and
  // run as something other than what the technician sent, so it is refused.
  if (r.command.find('\0') != std::string::npos) return fail("Geçersiz komut.");
  const auto it = request.is_object() ? request.find("yonetici") : request.end();
  r.elevation_requested = request.is_object() && it != request.end() && it->is_boolean() &&
                          it->get<bool>();
  return r;
}

std::string shell_script(std::string_view command) {
  // The shell's exit code stays the command's own: the marker line keeps its status.
  std::string script(command);
  script += "\n__bz_kod=$?\nprintf '%s%s\\n' '";
  script += FOLDER_MARKER;
  script += "' \"$(pwd)\"\nexit \"$__bz_kod\"\n";
  return script;
}

std::string powershell_script(const CommandRequest& request) {
  const std::string folder = replace_all(request.folder, "'", "''");
  std::string script =
      "$ProgressPreference = 'SilentlyContinue'; [Console]::OutputEncoding = "
      "[Text.Encoding]::UTF8\n";
  if (folder.empty()) {
    script += "Set-Location -LiteralPath $HOME\n";
  } else {
    script += "try { Set-Location -LiteralPath '" + folder +
              "' -ErrorAction Stop } catch { Set-Location -LiteralPath $HOME }\n";
  }
  script += "& {\n";
  script += request.command + "\n";
  script += "} 2>&1 | Out-String -Width 160 -Stream\n";
  script += "\"";
  script += FOLDER_MARKER;
  script += "$((Get-Location).ProviderPath)\"\n";
  return script;
}

Json command_reply(const CommandRequest& request, const CommandOutcome& outcome, bool elevated,
                   std::chrono::nanoseconds duration) {
  const std::string_view bytes = std::string_view(outcome.output).substr(0, MAX_OUTPUT_BYTES);
  const bool cut = bytes.size() >= MAX_OUTPUT_BYTES;
  const std::string text = replace_all(utf8::sanitize(bytes), "\r\n", "\n");

  std::string output, folder = request.folder;
  const std::size_t marker = text.rfind(FOLDER_MARKER);
  if (marker != std::string::npos) {
    output = text.substr(0, marker);
    const std::size_t from = marker + FOLDER_MARKER.size();
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view reported =
        utf8::trim_white_space(std::string_view(text).substr(from, end - from));
    if (!reported.empty()) folder = std::string(reported);
  } else {
    output = text;
  }
  drop_trailing_line_feeds(output);

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return Json{{"cikti", output},
              {"kesildi", cut},
              {"klasor", folder},
              {"kod", outcome.exit_code ? Json(*outcome.exit_code) : Json(nullptr)},
              {"sure_ms", ms < 0 ? 0 : ms},
              {"yonetici", elevated},
              {"zaman_asimi", outcome.timed_out}};
}

}  // namespace bz::komut
