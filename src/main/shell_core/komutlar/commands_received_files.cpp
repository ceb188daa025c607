// alinan_metin and alinan_parca: what a host gives to a remote-view tab, handed over by the page
// in the order of the "dosya" channel.

#include <exception>

#include "main/shell_core/komutlar/command_args.h"
#include "main/shell_core/komutlar/commands_impl.h"
#include "main/shell_core/dosyalar/received_files.h"
#include "main/shell_core/text_rules.h"
#include "ortak/base64.h"
#include "ortak/runtime.h"

namespace bz::app {
namespace {

// Both commands answer null for a caller that is not a remote view and when their blocking step
// fails; they reject only the bridge's argument errors.
template <class Work>
asio::awaitable<CommandAnswer> answer_from(Work work) {
  auto guarded = [work = std::move(work)]() -> std::optional<Json> {
    try {
      return work();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  std::optional<Json> answer = co_await run_blocking(std::move(guarded));
  co_return CommandAnswer::result(answer ? std::move(*answer) : Json(nullptr));
}

}  // namespace

asio::awaitable<CommandAnswer> cmd_alinan_metin(const CommandContext&, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto sekme = args.optional_text("sekme");
  if (!sekme) co_return CommandAnswer::rejection(sekme.error());
  auto v = args.object("v");
  if (!v) co_return CommandAnswer::rejection(v.error());
  std::string key = session_label(call.window_label, *sekme);
  if (!is_remote_view_label(key)) co_return CommandAnswer::result(nullptr);
  auto work = [key = std::move(key), message = std::move(*v)] {
    return receive_transfer_text(key, message);
  };
  co_return co_await answer_from(std::move(work));
}

asio::awaitable<CommandAnswer> cmd_alinan_parca(const CommandContext&, CommandCall call) {
  const CommandArgs args(call.args, call.name);
  auto sekme = args.optional_text("sekme");
  if (!sekme) co_return CommandAnswer::rejection(sekme.error());
  auto p = args.text("p");
  if (!p) co_return CommandAnswer::rejection(p.error());
  std::string key = session_label(call.window_label, *sekme);
  if (!is_remote_view_label(key)) co_return CommandAnswer::result(nullptr);
  // A damaged chunk is answered without touching the transfer: a good one may follow.
  if (p->size() > RECEIVED_CHUNK_BASE64_LIMIT) co_return CommandAnswer::result(corrupt_chunk_reply());
  auto bytes = base64_decode(*p);
  if (!bytes) co_return CommandAnswer::result(corrupt_chunk_reply());
  auto work = [key = std::move(key), bytes = std::move(*bytes)] {
    return receive_transfer_chunk(key, bytes);
  };
  co_return co_await answer_from(std::move(work));
}

}  // namespace bz::app
