#include "ev/gezgin/explorer_front.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ev/dosya/file_line.h"
#include "ev/gezgin/wire_path.h"
#include "ev/kanal/whole_message.h"
#include "ortak/one_permit_signal.h"
#include "ortak/runtime.h"
#include "ortak/utf8.h"

namespace bz::gezgin {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::size_t MAX_ACTIVITY_PATH_CHARS = 300;
constexpr std::size_t MAX_ACTIVITY_NAME_CHARS = 100;
constexpr std::size_t MAX_ACTIVITY_COMMAND_CHARS = 80;
constexpr std::size_t MAX_DOWNLOAD_NAME_CHARS = 150;

// A request's path as this computer's user knows it ("C:\home\ayse" is /home/ayse), cut for
// the activity line; the request's own text when it names no path here.
std::string activity_path(std::string_view wire) {
  if (auto normal = validate_drive_path(wire))
    if (auto local = to_local_path(*normal))
      return activity_part(local->string(), MAX_ACTIVITY_PATH_CHARS);
  return activity_part(wire, MAX_ACTIVITY_PATH_CHARS);
}

// What one request does when it succeeds, for the activity line (nothing: the line stays).
std::optional<std::string> activity_after(const std::string& type, const Json& request,
                                          const Json& reply) {
  const std::string path = activity_path(request_text(request, "yol"));
  const std::string name = activity_part(request_text(request, "ad"), MAX_ACTIVITY_NAME_CHARS);
  if (type == "klasor_olustur")
    return (path.ends_with('/') ? path : path + "/") + name + " klasörünü oluşturdu";
  if (type == "ad_degistir") return path + " adını değiştirdi → " + name;
  if (type == "sil") return path + " çöpe taşıdı";
  if (type == "surec_kapat") {
    return activity_part(request_text(reply, "ad"), MAX_ACTIVITY_NAME_CHARS) +
           " programını kapattı";
  }
  if (type == "surecler") return std::string("çalışan programlara bakıyor");
  if (type == "sistem") return std::string("sistem bilgisine ve son hatalara bakıyor");
  return std::nullopt;
}

void write_activity(kanal::ChannelSession& session, std::string text) {
  session.explorer_activity(std::move(text));
}

// The front of one channel: its channel, the one sender of its replies, session and tools.
struct Front {
  std::shared_ptr<kanal::DataChannel> channel;
  std::shared_ptr<kanal::WholeTextSender> replies;
  std::shared_ptr<kanal::ChannelSession> session;
  std::shared_ptr<const ExplorerTools> tools;
  const Clock& clock;
  CommandGroup commands;
};

// The end of a reply given up part way, for the sender to queue behind its pieces.
std::string given_up_reply(const std::string& id) {
  return dump_json(failure_reply(id, TEXT_REPLY_GIVEN_UP));
}

// True when the reply went; one that could not go is dropped (ended with the given-up text when
// it waited too long).
asio::awaitable<bool> send_reply(kanal::WholeTextSender& replies, const Json& reply) {
  std::string text = dump_json(reply);
  // A listing of thousands of entries or a command's output can be larger than one message; the
  // replies of commands running at once go out one after another, never mixed. The header of a
  // reply in pieces names its id, so the page can fail that request when the pieces do not add up.
  const auto id = reply.find("id");
  auto send = replies.send(std::move(text),
                           id != reply.end() && id->is_string() ? id->get<std::string>() : "");
  const Result<void> sent = co_await std::move(send);
  co_return sent.ok();
}

// What the question of file access came to for one request.
enum class Permission : std::uint8_t { GRANTED, REFUSED, UNTOLD };

// Tells the technician that the user is asked and waits for the user's answer. UNTOLD when that
// notice could not go: the request has then ended (a notice given up ends it with the given-up
// text), and the user is not asked on behalf of a technician who takes nothing.
asio::awaitable<Permission> wait_for_permission(Front& f, const std::string& id) {
  const Json waiting{{"t", "izin_bekleniyor"}, {"id", id}};
  if (!co_await send_reply(*f.replies, waiting)) co_return Permission::UNTOLD;
  const bool granted = co_await f.session->await_file_access(PERMISSION_WAIT, f.clock);
  co_return granted ? Permission::GRANTED : Permission::REFUSED;
}

Json refusal_reply(const std::string& id) {
  Json reply = failure_reply(id, TEXT_PERMISSION_REFUSED);
  reply["izin"] = false;
  return reply;
}

asio::awaitable<Json> serve_download(Front& f, const Json& request, const std::string& id) {
  const std::optional<std::string> path = validate_drive_path(request_text(request, "yol"));
  if (!path) co_return failure_reply(id, TEXT_BAD_FILE_PATH);
  const std::optional<std::string> last = wire_file_name(*path);
  const std::string name(utf8::cut_chars(last && !last->empty() ? *last : std::string("dosya"),
                                         MAX_DOWNLOAD_NAME_CHARS));
  auto open = [tools = f.tools, wire = *path]() -> std::optional<Result<UniqueFd>> {
    try {
      std::optional<Result<UniqueFd>> opened;
      const Result<void> ran = tools->as_console_user([&] { opened.emplace(open_for_send(wire)); });
      if (!ran) return Result<UniqueFd>(fail(ran.error()));
      return opened;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  std::optional<Result<UniqueFd>> opened = co_await run_blocking(std::move(open));
  if (!opened) co_return failure_reply(id, TEXT_FILE_OPEN_BROKE);
  if (!*opened) co_return failure_reply(id, opened->error());
  UniqueFd file = std::move(opened->value());
  if (!f.tools->send_file) co_return failure_reply(id, TEXT_FILE_OPEN_BROKE);  // no sender here
  // The previous send ends only when its answer has been read, which can come after the next
  // request on this channel (files fetched one after another): a send that is finishing is
  // waited for a moment before the download is refused. Its end or the stop wakes the wait.
  const Instant asked = f.clock.now();
  const std::shared_ptr<OnePermitSignal> news = f.session->file_line().news();
  while (f.session->file_line().send_running() && !f.session->over()) {
    const Duration waited = f.clock.now() - asked;
    if (waited >= SEND_FINISH_WAIT) break;
    (void)co_await (news->wait() || async_sleep(SEND_FINISH_WAIT - waited, f.clock));
  }
  if (f.session->file_line().send_running()) {
    file.reset();
    co_return failure_reply(id, TEXT_SEND_RUNNING);
  }
  write_activity(*f.session,
                 activity_path(*path) + " dosyasını indiriyor");
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, file_send_task(f.session, name, std::move(file), f.tools),
                 asio::detached);
  co_return Json{{"t", "indir"}, {"id", id}};
}

// The command's reply is sent by its own task; nothing to send here when it started.
asio::awaitable<std::optional<Json>> serve_command(Front& f, const Json& request,
                                                   const std::string& id) {
  if (!f.session->unattended()) co_return failure_reply(id, TEXT_COMMAND_ATTENDED);
  std::optional<CommandGroup::Place> place = f.commands.reserve();
  if (!place) co_return failure_reply(id, TEXT_TOO_MANY_COMMANDS);
  std::string command(utf8::trim_white_space(request_text(request, "komut")));
  for (char& c : command) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  write_activity(*f.session,
                 "komut çalıştırıyor: " + activity_part(command, MAX_ACTIVITY_COMMAND_CHARS));
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor,
                 remote_command_reply(f.replies, id, request, f.tools, f.commands.cancel(),
                                      std::move(*place)),
                 asio::detached);
  co_return std::nullopt;
}

// The clipboard's file list, read on a plain thread of its own (empty when it cannot be read).
asio::awaitable<std::vector<std::string>> read_clipboard_files(const ExplorerTools& tools) {
  struct Reading {
    std::mutex mutex;
    std::vector<std::string> paths;
    OnePermitSignal done;
  };
  auto reading = std::make_shared<Reading>();
  std::jthread reader;  // joined however this task ends
  try {
    reader = std::jthread([reading, read = tools.clipboard_read_files] {
      std::vector<std::string> paths;
      try {
        if (read) {
          Result<std::vector<std::string>> files = read();
          if (files) paths = std::move(*files);
        }
      } catch (const std::exception&) {
      }
      {
        std::lock_guard lock(reading->mutex);
        reading->paths = std::move(paths);
      }
      reading->done.signal();
    });
  } catch (const std::system_error&) {
    co_return std::vector<std::string>{};
  }
  co_await reading->done.wait();
  reader.join();  // it has signalled as its last step, so this returns at once
  std::lock_guard lock(reading->mutex);
  co_return std::move(reading->paths);
}

asio::awaitable<Json> serve_clipboard_files(Front& f, const std::string& id) {
  std::vector<std::string> paths = co_await read_clipboard_files(*f.tools);
  auto build = [tools = f.tools, paths = std::move(paths)]() -> Json {
    try {
      Result<Json> entries =
          as_user(*tools, [&]() -> Result<Json> { return file_entry_list(paths); });
      if (entries && entries->is_array()) return std::move(*entries);
    } catch (const std::exception&) {
    }
    return Json::array();
  };
  Json entries = co_await run_blocking(std::move(build));
  write_activity(*f.session,
                 "panoda kopyalanan " + std::to_string(entries.size()) + " öğeyi istedi");
  co_return Json{{"t", "pano_dosyalar"}, {"id", id}, {"dosyalar", std::move(entries)}};
}

asio::awaitable<Json> serve_blocking(Front& f, const Json& request, const std::string& id,
                                     const std::string& type) {
  if (type == "liste") {
    write_activity(*f.session,
                   activity_path(request_text(request, "yol")) + " klasörüne bakıyor");
  }
  auto work = [tools = f.tools, request]() -> std::optional<Json> {
    try {
      return handle_explorer_request(request, *tools);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  std::optional<Json> reply = co_await run_blocking(std::move(work));
  if (!reply) co_return failure_reply(id, TEXT_REQUEST_BROKE);
  if (request_text(*reply, "t") != "hata") {
    if (auto text = activity_after(type, request, *reply)) write_activity(*f.session, *text);
  }
  co_return std::move(*reply);
}

asio::awaitable<void> serve_request(Front& f, const Json& request) {
  const std::string id = request_id(request);
  if (!f.session->file_access_granted()) {
    const Permission permission = co_await wait_for_permission(f, id);
    if (permission == Permission::UNTOLD) co_return;
    if (permission == Permission::REFUSED) {
      const Json refusal = refusal_reply(id);
      co_await send_reply(*f.replies, refusal);
      co_return;
    }
  }
  const std::string type = request_text(request, "t");
  std::optional<Json> reply;
  if (type == "indir") {
    reply = co_await serve_download(f, request, id);
  } else if (type == "komut") {
    reply = co_await serve_command(f, request, id);
  } else if (type == "pano_dosyalar") {
    reply = co_await serve_clipboard_files(f, id);
  } else {
    reply = co_await serve_blocking(f, request, id, type);
  }
  if (reply) co_await send_reply(*f.replies, *reply);
}

}  // namespace

asio::awaitable<void> file_send_task(std::shared_ptr<kanal::ChannelSession> session, std::string name,
                                     UniqueFd file, std::shared_ptr<const ExplorerTools> tools) {
  try {
    co_await tools->send_file(std::move(session), std::move(name), std::move(file));
  } catch (const std::exception&) {
    // The sender reports its own outcome; nothing is added here.
  }
}

asio::awaitable<void> remote_command_reply(std::shared_ptr<kanal::WholeTextSender> replies,
                                           std::string id, Json request,
                                           std::shared_ptr<const ExplorerTools> tools,
                                           std::shared_ptr<const UniqueFd> cancel,
                                           CommandGroup::Place place) {
  struct Run {
    std::mutex mutex;
    Json result;
    OnePermitSignal done;
  };
  auto run = std::make_shared<Run>();
  // The place is given back when both the thread and this task let go of it: when the command has
  // ended and its reply has gone or been given up. A reply that waits for a peer that takes
  // nothing so still counts, and a flood of quick commands cannot pile their replies up.
  auto held_place = std::make_shared<CommandGroup::Place>(std::move(place));
  auto work = [run, tools, cancel, request = std::move(request), place = held_place]() {
    Json result;
    try {
      Result<Json> ran = tools->komut(request, cancel->get());
      if (!ran) {
        result = Json{{"hata", ran.error()}};
      } else {
        result = ran->is_object() ? std::move(*ran) : Json::object();
      }
    } catch (const std::exception&) {
      result = Json{{"hata", std::string(TEXT_COMMAND_BROKE)}};
    }
    {
      std::lock_guard lock(run->mutex);
      run->result = std::move(result);
    }
    run->done.signal();
  };
  Json result;
  if (start_command_thread(std::move(work))) {
    co_await run->done.wait();
    std::lock_guard lock(run->mutex);
    result = std::move(run->result);
  } else {
    result = Json{{"hata", std::string(TEXT_COMMAND_BROKE)}};
  }
  Json reply;
  if (const Json* error = request_member(result, "hata")) {
    reply = Json{{"t", "hata"}, {"id", id}, {"ileti", *error}};
  } else {
    reply = success_reply(std::move(result), "komut", id);
  }
  co_await send_reply(*replies, reply);
  held_place.reset();
}

asio::awaitable<void> explorer_request_front(std::shared_ptr<kanal::DataChannel> channel,
                                             std::shared_ptr<kanal::ChannelSession> session,
                                             std::shared_ptr<const ExplorerTools> tools,
                                             const Clock& clock,
                                             std::shared_ptr<CommandCount> running_commands) {
  auto replies = std::make_shared<kanal::WholeTextSender>(channel, given_up_reply, clock);
  Front front{std::move(channel), std::move(replies), std::move(session), std::move(tools), clock,
              CommandGroup(std::move(running_commands))};
  for (;;) {
    const kanal::ChannelEvent event = co_await front.channel->next_event();
    if (event.kind == kanal::ChannelEvent::Kind::CLOSED) co_return;
    Result<Json> request = parse_json(event.data);
    if (!request) continue;  // not a request: dropped without a reply
    co_await serve_request(front, *request);
  }
}

}  // namespace bz::gezgin
