#include "ev/mod/signalling.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <limits>
#include <utility>
#include <variant>

#include "ev/mod/session_rules.h"
#include "ortak/clock.h"

namespace bz::mod {
namespace {

using namespace asio::experimental::awaitable_operators;

// A Result has no empty state, which the race below needs for its losing side.
asio::awaitable<std::optional<Result<Json>>> post_wait(const ServerCall& call, Json body) {
  co_return co_await call("/oturum/bekle", std::move(body));
}

// Whether the value is an integer that fits 64 signed bits; its value in *out.
bool signed_64(const Json& value, std::int64_t* out) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    *out = static_cast<std::int64_t>(v);
    return true;
  }
  if (value.is_number_integer()) {
    *out = value.get<std::int64_t>();
    return true;
  }
  return false;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

asio::awaitable<void> SessionEnded::wait() {
  if (is_set()) co_return;
  co_await signal_.wait();
}

std::int64_t message_number(const Json& element) {
  const Json* no = member(element, "no");
  std::int64_t value = 0;
  if (no == nullptr || !signed_64(*no, &value) || value <= 0) return 0;
  return value;
}

std::string signalling_end_text(const std::string& durum) {
  if (durum == "sure-doldu") return "Bağlantı süresi doldu.";
  if (durum == "yonetici-kesti") return "Bağlantı Brisundal yönetimi tarafından kesildi.";
  if (durum == "baglanan-kapatti") return "Bağlanan kişi bağlantıyı kapattı.";
  return "Oturum kapandı.";
}

asio::awaitable<void> signalling_long_poll(SignallingArgs args) {
  std::int64_t son = args.son;
  // The session's end also ends this task: otherwise it would keep polling an ended session
  // and writing "kalan_sn" into its record for as long as the server keeps answering "bagli".
  while (!args.ended->is_set()) {
    Json body = {{"anahtar", args.session_key}, {"durum", "bagli"}, {"son", son}};
    const Instant round_start = program_clock().now();
    auto raced = co_await (args.ended->wait() || post_wait(args.call, std::move(body)));
    if (raced.index() == 0) co_return;
    Result<Json>& reply = *std::get<1>(raced);
    if (!reply.ok()) {
      auto pause = co_await (args.ended->wait() || async_sleep(SIGNALLING_RETRY));
      if (pause.index() == 0) co_return;
      continue;
    }
    const Json& value = reply.value();

    if (const Json* messages = member(value, "iletiler"); messages && messages->is_array()) {
      for (const Json& element : *messages) {
        son = std::max(son, message_number(element));
        const Json* ileti = member(element, "ileti");
        if (ileti == nullptr) continue;
        const Json* tur = member(*ileti, "tur");
        if (tur == nullptr || !tur->is_string() || tur->get<std::string>() != "offer") continue;
        const Json* aciklama = member(*ileti, "aciklama");
        *args.offers->lock() = aciklama ? *aciklama : Json(nullptr);
      }
    }

    if (const Json* kalan = member(value, "kalan_sn")) {
      std::int64_t seconds = 0;
      if (signed_64(*kalan, &seconds)) args.session->status.lock()->kalan_sn = seconds;
    }

    const std::string durum = json_text(value, "durum");
    if (durum == "bagli") {
      // A held long-poll is followed at once; a server that answers at once is asked no more
      // often than MIN_POLL_INTERVAL.
      const Duration left = round_start + MIN_POLL_INTERVAL - program_clock().now();
      if (left > Duration::zero()) {
        auto pause = co_await (args.ended->wait() || async_sleep(left));
        if (pause.index() == 0) co_return;
      }
      continue;
    }
    *args.end_reason->lock() = signalling_end_text(durum);
    co_return;
  }
}

}  // namespace bz::mod
