#pragma once
// The command dispatcher of the invoke bridge: the 39 commands that the pages call by name with
// one JSON object of arguments. The bridge has already checked the caller's grant
// (check_grant) and hands the call over; synchronous commands answer inside the call on the
// window thread, asynchronous ones from a task of the asynchronous run time.

#include <asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ev/pano/clipboard.h"
#include "main/shell_core/komutlar/command_access.h"
#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::app {

struct CommandCall {
  std::string name;
  Json args;                 // the page's argument object (anything else counts as no keys)
  std::string window_label;  // the calling window, also for calls from its frames
};

// A result value, or a rejection whose text the page receives unchanged.
struct CommandAnswer {
  bool ok = true;
  Json value;  // the result; for a rejection the text as a JSON string

  static CommandAnswer result(Json v) { return {true, std::move(v)}; }
  static CommandAnswer rejection(std::string text) { return {false, Json(std::move(text))}; }
  static CommandAnswer from(const Error& error) { return rejection(error.text); }
};

// Called exactly once per dispatched call, on the window thread or on a worker thread.
using Reply = std::function<void(CommandAnswer)>;

// A new remote view, prepared by uzak_ac for the shell: the tab item and the two scripts that
// hand it to the page "sekmeler.html".
struct RemoteViewRequest {
  std::string tab_item;      // "['<handle>', <title as a JSON string>]"
  std::string queue_script;  // evaluated in an open "uzak-" window's top document
  std::string init_script;   // run in a new window's top document before the page's scripts
  std::string window_title;  // of a new window: "<title> — Brisundal Duzu"
};

// What the commands need of the web-view shell.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // Any thread; never fails towards the caller.
  virtual void notify_user(const std::string& title, const std::string& body) = 0;
  // Window thread: hands the address to the system's default handler; false when that failed.
  virtual bool open_url(const std::string& address) = 0;
  // Window thread: asks the window to close as its close button would, after the current call.
  virtual void close_window_soon(const std::string& label) = 0;
  // Window thread: "plugin:window|show", "|unminimize" or "|set_focus" on the labelled window.
  virtual Result<void> window_call(std::string_view call, const std::string& label) = 0;
  // Any thread: opens the remote view on the window thread (adds a tab to an open "uzak-"
  // window, or builds a new one) and calls `reply` there.
  virtual void open_remote_view(RemoteViewRequest request, Reply reply) = 0;

  // Any thread: the native open-file dialog titled `title` (no filter, no starting folder, no
  // owner window); `chosen` is called once on the window thread with the path, or nothing when
  // the user cancelled.
  using FileChosen = std::function<void(std::optional<std::filesystem::path>)>;
  virtual void pick_file(const std::string& title, FileChosen chosen) = 0;
  // Any thread, not awaited: false only when the file manager or application could not be
  // asked. `open_folder` shows a folder, `show_item` the folder of a file with the file selected,
  // `open_document` opens a document with the application the desktop gives its declared MIME
  // type (never one chosen from the file's content).
  virtual bool open_folder(const std::filesystem::path& folder) = 0;
  virtual bool show_item(const std::filesystem::path& item) = 0;
  virtual bool open_document(const std::filesystem::path& document,
                             std::string_view mime_type) = 0;
  // Any thread, not awaited: unminimizes, shows and focuses the main window when it exists.
  virtual void show_main_window() = 0;
};

struct CommandContext {
  ShellServices* shell = nullptr;   // must outlive every call and task
  std::string version;              // answered by "plugin:app|version"
  std::string support_server_host;  // for tarayicida_baglan
  asio::any_io_executor executor;   // where asynchronous commands run
  // The computer's name as the system gives it; nothing when unknown.
  std::function<std::optional<std::string>()> computer_name;
  // This computer's clipboard; null: this program's own (pano::application_clipboard).
  pano::Clipboard* clipboard = nullptr;
};

// The handler of a granted call: command_dispatcher in the product; tests wrap it.
using Dispatcher = std::function<bool(CommandCall, Reply)>;

// The road of a page's call once the bridge knows the calling window and whether the calling
// page is of the own origin: the grant check (a refused call goes no further), then the shell's
// own calls, then the dispatcher ("Command <name> not found" when it does not know the name).
void route_call(const CommandAccessTable& table, const CommandContext& context,
                const Dispatcher& dispatcher, CommandCall call, bool own_origin, Reply reply);

// Returns false for a name that is no command (the caller answers "Command <name> not found");
// otherwise the call is taken and `reply` will be called once.
bool command_dispatcher(const CommandContext& context, CommandCall call, Reply reply);

// The shell's own four calls ("plugin:app|version" and the three window calls); nothing when
// `call` names none of them.
std::optional<CommandAnswer> shell_call(const CommandContext& context, const CommandCall& call);

// uzak_ac's checks and the tab item: "geçersiz" unless `handle` ("o") is 16 to 64 ASCII letters
// and digits; the title ("baslik") loses its control characters and is cut to 60 characters.
Result<RemoteViewRequest> plan_remote_view(std::string_view handle, std::string_view title);

// cihaz_adi: the name without control characters, cut to 60; empty when unknown or not UTF-8.
std::string computer_name_text(const std::optional<std::string>& raw);

// The number of commands the dispatcher knows, and whether a name is one of them (for tests).
std::size_t command_count();
bool is_command(std::string_view name);
bool is_asynchronous_command(std::string_view name);

}  // namespace bz::app
