// uzak_ac and uzak_kapat: the remote-view windows and their tabs.

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "main/shell_core/komutlar/tab_tables.h"
#include "main/shell_core/text_rules.h"
#include "main/shell_core/window_title.h"

namespace bz::app {
namespace {

bool is_handle_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Hands the request to the shell and resumes with the shell's answer on the task's executor.
asio::awaitable<CommandAnswer> shell_open_remote_view(ShellServices& shell,
                                                      RemoteViewRequest request) {
  auto initiate = [&shell](auto handler, RemoteViewRequest req) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    shell.open_remote_view(std::move(req), [shared](CommandAnswer answer) {
      auto executor = asio::get_associated_executor(*shared);
      asio::post(executor,
                 [shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(CommandAnswer)>(
      std::move(initiate), asio::use_awaitable, std::move(request));
}

}  // namespace

Result<RemoteViewRequest> plan_remote_view(std::string_view handle, std::string_view title) {
  if (handle.size() < 16 || handle.size() > 64) return fail("ge\u00e7ersiz");
  for (char c : handle)
    if (!is_handle_char(c)) return fail("ge\u00e7ersiz");
  const std::string shown = strip_control_chars(title, 60);
  RemoteViewRequest request;
  request.tab_item = "['" + std::string(handle) + "', " + dump_json(Json(shown)) + "]";
  // The script's value is true only when the page took the tab (the newest pair is the last one
  // handed over); a page that is closing refuses it.
  request.queue_script = "(window.__bzSekmeKuyruk = window.__bzSekmeKuyruk || []).push(" +
                         request.tab_item +
                         "); !!window.__bzSekmeEkle && window.__bzSekmeKuyruk.splice(0).map((x) "
                         "=> window.__bzSekmeEkle(x[0], x[1])).pop() === true;";
  request.init_script = "window.__bzSekmeKuyruk = [" + request.tab_item + "];";
  request.window_title = shown + std::string(TITLE_SEPARATOR);
  return request;
}

asio::awaitable<CommandAnswer> cmd_uzak_ac(const CommandContext& context, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto handle = args.text("o");
  if (!handle) co_return CommandAnswer::rejection(handle.error());
  auto title = args.text("baslik");
  if (!title) co_return CommandAnswer::rejection(title.error());
  auto request = plan_remote_view(*handle, *title);
  if (!request) co_return CommandAnswer::rejection(request.error());
  co_return co_await shell_open_remote_view(*context.shell, std::move(*request));
}

CommandAnswer cmd_uzak_kapat(const CommandContext& context, const CommandCall& call) {
  auto sekme = CommandArgs(call.args, call.name).optional_text("sekme");
  if (!sekme) return CommandAnswer::rejection(sekme.error());
  const std::string& label = call.window_label;
  if (!is_remote_view_label(label)) return CommandAnswer::result(nullptr);
  const std::string key = session_label(label, *sekme);
  close_tab_state(key, label);
  if (key == label) context.shell->close_window_soon(label);
  return CommandAnswer::result(nullptr);
}

}  // namespace bz::app
