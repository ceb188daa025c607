#pragma once
// webrtcbin answers set-remote-description, create-answer and set-local-description through a
// GstPromise; this turns one such call into an awaitable with a time limit.

#include <gst/gst.h>

#include <asio/awaitable.hpp>

#include <chrono>

#include "ev/webrtc/gst_util.h"
#include "ortak/result.h"

namespace bz::webrtc {

// How long a promise may stay without a reply before the call counts as failed.
inline constexpr std::chrono::seconds PROMISE_LIMIT{10};

// Emits `signal` on `element` with `argument` and a new promise, and waits for the reply: its
// structure (null when the reply has none), or the error text of a failed, interrupted or
// unanswered call. `argument` is borrowed: it must outlive the awaiting of the call.
asio::awaitable<Result<StructurePtr>> emit_with_promise(GstElement* element, const char* signal,
                                                        gpointer argument);

}  // namespace bz::webrtc
