#include "ev/webrtc/gst_promise.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <memory>
#include <mutex>
#include <optional>

#include "ortak/clock.h"
#include "ortak/one_permit_signal.h"

namespace bz::webrtc {
namespace {

using namespace asio::experimental::awaitable_operators;

// The reply, handed from webrtcbin's thread to the awaiting task.
struct PromiseState {
  std::mutex mutex;
  std::optional<Result<StructurePtr>> outcome;
  OnePermitSignal done;
};

void promise_changed(GstPromise* promise, gpointer data) {
  auto& state = held<std::shared_ptr<PromiseState>>(data);
  Result<StructurePtr> outcome = fail("WebRTC işlemi yarıda kaldı.");
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
    const GstStructure* reply = gst_promise_get_reply(promise);
    GError* raw = nullptr;
    if (reply && gst_structure_has_field(reply, "error") &&
        gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr)) {
      ErrorPtr error(raw);
      outcome = fail(error_text(error.get(), "WebRTC işlemi başarısız oldu."));
    } else {
      outcome = StructurePtr(reply ? gst_structure_copy(reply) : nullptr);
    }
  }
  {
    std::lock_guard lock(state->mutex);
    state->outcome.emplace(std::move(outcome));
  }
  state->done.signal();
}

}  // namespace

asio::awaitable<Result<StructurePtr>> emit_with_promise(GstElement* element, const char* signal,
                                                        gpointer argument) {
  auto state = std::make_shared<PromiseState>();
  GstPromise* promise = gst_promise_new_with_change_func(promise_changed, hold(state),
                                                         release<std::shared_ptr<PromiseState>>);
  g_signal_emit_by_name(element, signal, argument, promise);
  gst_promise_unref(promise);
  auto raced = co_await (state->done.wait() || async_sleep(PROMISE_LIMIT));
  std::lock_guard lock(state->mutex);
  if (raced.index() != 0 || !state->outcome) co_return fail("WebRTC işlemi yanıt vermedi.");
  co_return std::move(*state->outcome);
}

}  // namespace bz::webrtc
