#include "ev/dosya/file_send.h"

#include <sys/stat.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "ev/dosya/file_line.h"
#include "ev/dosya/file_names.h"
#include "ev/dosya/file_receive.h"
#include "ortak/clock.h"
#include "ortak/random_bytes.h"
#include "ortak/sha256.h"
#include "ortak/utf8.h"

namespace bz::dosya {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr Duration PROGRESS_EVERY = 300ms;
// The longest folder text from the technician's side that the host's status shows.
constexpr std::size_t MAX_FOLDER_CHARS = 260;

bool session_gone(kanal::ChannelSession& session) { return session.over() || !session.connected(); }

// Reads up to `max` bytes; nothing on failure.
std::optional<std::size_t> read_some(int fd, std::uint8_t* buffer, std::size_t max) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, max);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

// The host's messages; built outside the coroutines (GCC 12 mishandles braced JSON with string
// literals inside a coroutine body).
std::string offer_text(const std::string& name, std::uint64_t size, const std::string& id,
                       bool print_job) {
  return dump_json(
      Json{{"ad", name}, {"boyut", size}, {"id", id}, {"t", "ver"}, {"yazdir", print_job}});
}
std::string cancel_text(const std::string& id) {
  return dump_json(Json{{"id", id}, {"t", "ver_iptal"}});
}
std::string end_text(const std::string& id, const std::string& digest) {
  return dump_json(Json{{"id", id}, {"sha256", digest}, {"t", "ver_son"}});
}
std::string progress_text(const std::string& name, std::uint64_t sent, std::uint64_t size) {
  const std::uint64_t percent = size == 0 ? 100 : sent * 100 / size;
  return name + " gönderiliyor… %" + std::to_string(percent);
}

// The saved name is the technician's "ad", else the name offered; the folder is the one the
// technician's side names in "klasor" (where it really saved the file), else its usual one.
std::string success_text(const Json& answer, const std::string& name) {
  const auto ad = answer.find("ad");
  const std::string& saved =
      (ad != answer.end() && ad->is_string()) ? ad->get_ref<const std::string&>() : name;
  const auto klasor = answer.find("klasor");
  const bool named = klasor != answer.end() && klasor->is_string() &&
                     !klasor->get_ref<const std::string&>().empty();
  const std::string folder =
      named ? std::string(utf8::cut_chars(klasor->get_ref<const std::string&>(), MAX_FOLDER_CHARS))
            : std::string("İndirilenler\\Brisundal Duzu");
  return "✓ " + std::string(utf8::cut_chars(saved, MAX_NAME_CHARS)) + " gönderildi — karşıda " +
         folder;
}

// Steps 2 to 8 of a send; the flag is held by the caller.
// The declared size of the open file, or why it cannot be sent. (Outside the coroutine: GCC 12
// reports a mismatched delete for a coroutine whose frame holds a `struct stat`.)
Result<std::uint64_t> size_to_send(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(std::string(TEXT_READ_FAILED));
  if (!S_ISREG(st.st_mode)) return fail(std::string(TEXT_ONLY_FILES));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > MAX_FILE_BYTES) return fail(std::string(TEXT_TOO_LARGE));
  return size;
}

asio::awaitable<Result<std::string>> run_send(std::shared_ptr<kanal::ChannelSession> session,
                                              std::shared_ptr<kanal::DataChannel> channel,
                                              const std::string& name, int fd, bool print_job) {
  const Result<std::uint64_t> checked = size_to_send(fd);
  if (!checked) co_return fail(checked.error());
  const std::uint64_t size = *checked;

  const std::string id = new_send_id();
  (void)session->file_line().take_answer();  // an answer left from an earlier send is no answer to this
  session->file_line().send_started(name);
  Result<void> offered = co_await channel->send_text(offer_text(name, size, id, print_job));
  if (!offered) co_return fail(std::string(TEXT_CONNECTION_BROKE));
  auto ready = co_await await_file_answer(session, id, OFFER_ANSWER_LIMIT);
  if (!ready) co_return fail(ready.error());

  Sha256 digest;
  std::vector<std::uint8_t> buffer(SEND_CHUNK_BYTES);
  std::uint64_t sent = 0;
  bool grew = false;
  Instant last_report = program_clock().now();
  for (;;) {
    // A file that grows while it is sent is read at most one byte past its announced size: that
    // byte shows the change, and nothing beyond the offer is ever sent.
    const auto allowed = std::min<std::uint64_t>(SEND_CHUNK_BYTES, size + 1 - sent);
    const auto n = read_some(fd, buffer.data(), static_cast<std::size_t>(allowed));
    if (!n) co_return fail(std::string(TEXT_READ_FAILED));
    if (*n == 0) break;
    if (sent + *n > size) {
      grew = true;
      break;
    }
    while (channel->buffered_amount() > SEND_BUFFER_LIMIT) {
      if (session_gone(*session)) co_return fail(std::string(TEXT_CONNECTION_ENDED));
      co_await async_sleep(kanal::SEND_WINDOW_CHECK);
    }
    const std::span<const std::uint8_t> bytes(buffer.data(), *n);
    digest.update(bytes);
    Result<void> chunk_sent =
        co_await channel->send_binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!chunk_sent) co_return fail(std::string(TEXT_CONNECTION_BROKE));
    sent += *n;
    const Instant now = program_clock().now();
    if (now - last_report > PROGRESS_EVERY) {
      session->file_line().send_progress(progress_text(name, sent, size));
      last_report = now;
    }
  }
  if (grew || sent != size) {
    (void)co_await channel->send_text(cancel_text(id));
    co_return fail(std::string(TEXT_FILE_CHANGED));
  }
  session->file_line().send_progress(name + ": karşıda doğrulanıyor…");
  Result<void> ended = co_await channel->send_text(end_text(id, digest.finish_hex()));
  if (!ended) co_return fail(std::string(TEXT_CONNECTION_BROKE));
  const std::chrono::seconds limit(size / 1048576 + 120);
  auto done = co_await await_file_answer(session, id, limit);
  if (!done) co_return fail(done.error());
  co_return success_text(*done, name);
}

bool answers(const Json& answer, const std::string& id) {
  if (!answer.is_object()) return false;
  const auto it = answer.find("id");
  return it != answer.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

Result<Json> answer_outcome(Json answer) {
  if (json_text(answer, "t") != "ver_hata") return answer;
  const auto ileti = answer.find("ileti");
  if (ileti == answer.end() || !ileti->is_string()) return fail(std::string(TEXT_NOT_RECEIVED));
  return fail(std::string(utf8::cut_chars(ileti->get_ref<const std::string&>(), MAX_ANSWER_TEXT_CHARS)));
}

// Built outside the coroutines, as the messages above are.
SendOutcome failed_send(std::string_view text, SendEnd end) {
  return SendOutcome{fail(std::string(text)), end};
}

}  // namespace

std::string new_send_id() { return "v" + random_hex(8); }

asio::awaitable<Result<Json>> await_file_answer(std::shared_ptr<kanal::ChannelSession> session,
                                                std::string id, std::chrono::seconds limit) {
  const Instant start = program_clock().now();
  // Taken before the first look, so an answer that arrives between a look and the wait wakes it.
  const std::shared_ptr<OnePermitSignal> news = session->file_line().news();
  for (;;) {
    std::optional<Json> answer = session->file_line().take_answer();
    if (answer && answers(*answer, id)) co_return answer_outcome(std::move(*answer));
    // Nobody will answer a session that has ended.
    if (session->over()) {
      co_return fail(std::string(TEXT_CONNECTION_ENDED));
    }
    const Duration waited = program_clock().now() - start;
    if (waited >= limit) co_return fail(std::string(TEXT_NO_ANSWER));
    (void)co_await (news->wait() || async_sleep(limit - waited));
  }
}

asio::awaitable<SendOutcome> send_file(std::shared_ptr<kanal::ChannelSession> session,
                                       std::string name, UniqueFd file, bool print_job) {
  if (!session->file_line().begin_send()) {
    co_return failed_send(TEXT_SEND_RUNNING, SendEnd::BUSY);
  }
  SendOutcome outcome;
  std::shared_ptr<kanal::DataChannel> channel = session->file_line().current_channel();
  if (!channel || !session->connected()) {
    outcome = failed_send(TEXT_NO_CONNECTION, SendEnd::NOT_CONNECTED);
  } else {
    outcome.text = co_await run_send(session, std::move(channel), name, file.get(), print_job);
    outcome.end = outcome.text ? SendEnd::SENT : SendEnd::FAILED;
  }
  file.reset();
  session->file_line().end_send(outcome.text ? *outcome.text : outcome.text.error());
  co_return outcome;
}

asio::awaitable<Result<std::string>> send_file_to_technician(
    std::shared_ptr<kanal::ChannelSession> session, std::string name, UniqueFd file,
    bool print_job) {
  SendOutcome outcome = co_await send_file(std::move(session), std::move(name), std::move(file),
                                           print_job);
  co_return std::move(outcome.text);
}

}  // namespace bz::dosya
