#include "ev/pano/clipboard_wayland.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "ev/pano/clipboard_formats.h"

namespace bz::pano {
namespace {

using namespace std::chrono_literals;

// How long the clipboard's owner may take for one step of an answer.
constexpr auto ANSWER_TIME = 1000ms;

constexpr const char* TEXT_UTF8 = "text/plain;charset=utf-8";
constexpr const char* URI_LIST = "text/uri-list";
constexpr const char* COPIED_FILES = "x-special/gnome-copied-files";

// Text types in the order they are read; "STRING" (X programs through XWayland) is Latin-1.
constexpr const char* TEXT_TYPES[] = {TEXT_UTF8, "UTF8_STRING", "text/plain", "STRING", "TEXT"};

bool offers(const std::vector<std::string>& offered, std::string_view type) {
  return std::find(offered.begin(), offered.end(), type) != offered.end();
}

// The sequence number after a write: one more than the changes, as sequence_number() counts.
Result<std::uint32_t> after_write(Result<std::uint32_t> changes) {
  if (!changes) return changes;
  return *changes + 1;
}

}  // namespace

std::shared_ptr<masaustu::RemoteSelection> WaylandClipboard::session() {
  std::lock_guard lock(mutex_);
  if (session_ && !session_->ended()) return session_;
  session_.reset();
  auto started = source_();
  if (!started) return nullptr;
  if (auto enabled = (*started)->enable_clipboard(); !enabled) {
    std::cerr << "pano: " << enabled.error() << std::endl;
    return nullptr;
  }
  if (users_ == 0) return std::move(*started);
  session_ = std::move(*started);
  return session_;
}

void WaylandClipboard::session_starts() {
  std::lock_guard lock(mutex_);
  ++users_;
}

void WaylandClipboard::session_ends() {
  std::shared_ptr<masaustu::RemoteSelection> last;
  {
    std::lock_guard lock(mutex_);
    if (users_ > 0 && --users_ == 0) last = std::move(session_);
  }
  // Let go outside the lock: the last holder stops the session and joins its bus reader.
}

std::uint32_t WaylandClipboard::sequence_number() {
  const auto s = session();
  // One more than the changes seen: 0 stays "no clipboard".
  return s ? s->selection().changes + 1 : 0;
}

std::optional<std::vector<std::filesystem::path>> WaylandClipboard::files_of(
    masaustu::RemoteSelection& session, const std::vector<std::string>& offered) {
  std::vector<std::filesystem::path> paths;
  if (offers(offered, URI_LIST)) {
    if (auto list = session.read_selection(URI_LIST, MAX_FILE_LIST_BYTES, ANSWER_TIME)) {
      paths = paths_of_uri_list(*list);
    }
  }
  if (paths.empty() && offers(offered, COPIED_FILES)) {
    if (auto list = session.read_selection(COPIED_FILES, MAX_FILE_LIST_BYTES, ANSWER_TIME)) {
      paths = paths_of_copied_files(*list);
    }
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::optional<std::string> WaylandClipboard::read_text() {
  const auto s = session();
  if (!s) return std::nullopt;
  const auto offered = s->selection().mime_types;
  if (files_of(*s, offered)) return std::nullopt;
  for (const char* type : TEXT_TYPES) {
    if (!offers(offered, type)) continue;
    auto text = s->read_selection(type, MAX_TEXT_BYTES, ANSWER_TIME);
    if (!text) return std::nullopt;
    if (std::string_view(type) == "STRING") return clipboard_text(latin1_to_utf8(*text));
    return clipboard_text(*text);
  }
  return std::nullopt;
}

bool WaylandClipboard::text_offered() {
  const auto s = session();
  if (!s) return false;
  const auto offered = s->selection().mime_types;
  const bool text = std::any_of(std::begin(TEXT_TYPES), std::end(TEXT_TYPES),
                                [&](const char* t) { return offers(offered, t); });
  return text && !files_of(*s, offered);
}

Result<std::uint32_t> WaylandClipboard::write_text(std::string_view text) {
  const auto s = session();
  if (!s) return fail("Pano yazılamadı: masaüstü oturumunun panosuna ulaşılamadı.");
  const std::string utf8_text = clipboard_text(text);
  return after_write(s->set_selection({{TEXT_UTF8, utf8_text},
                           {"UTF8_STRING", utf8_text},
                           {"text/plain", utf8_text},
                           {"TEXT", utf8_text},
                           {"STRING", utf8_to_latin1(utf8_text)}}));
}

std::optional<std::vector<std::filesystem::path>> WaylandClipboard::read_files() {
  const auto s = session();
  if (!s) return std::nullopt;
  return files_of(*s, s->selection().mime_types);
}

bool WaylandClipboard::has_files() {
  session();  // joins the session on a first call
  return has_files_now();
}

bool WaylandClipboard::has_files_now() {
  // The offered types arrive with each owner change: nobody is asked.
  std::shared_ptr<masaustu::RemoteSelection> s;
  {
    std::lock_guard lock(mutex_);
    s = session_;
  }
  if (!s) return false;
  const auto offered = s->selection().mime_types;
  return offers(offered, URI_LIST) || offers(offered, COPIED_FILES);
}

Result<std::uint32_t> WaylandClipboard::write_files(std::span<const std::filesystem::path> paths) {
  const auto s = session();
  if (!s) return fail("Pano yazılamadı: masaüstü oturumunun panosuna ulaşılamadı.");
  return after_write(
      s->set_selection({{URI_LIST, uri_list(paths)}, {COPIED_FILES, copied_files_list(paths)}}));
}

}  // namespace bz::pano
