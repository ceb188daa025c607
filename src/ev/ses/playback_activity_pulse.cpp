// PulseAudio backend of the playback watcher: a context on its own threaded main loop, subscribed
// to the server's sink-input events. Every event lists the sink inputs again; the newest list
// wins, so an event that overtakes another cannot leave a stale count behind. This process's own
// microphone stream is counted apart.

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "ev/ses/playback_activity.h"
#include "ev/ses/pulse_error.h"
#include "ortak/user_thread.h"

namespace bz::ses {

namespace {

// Whether a sink input is this process's microphone playback.
bool own_microphone(const pa_sink_input_info& info) {
  if (!info.name || std::strcmp(info.name, MICROPHONE_STREAM_NAME) != 0 || !info.proplist) {
    return false;
  }
  const char* pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  return pid && std::to_string(::getpid()) == pid;
}

class PulsePlaybackActivity final : public PlaybackActivity {
 public:
  PulsePlaybackActivity() = default;
  PulsePlaybackActivity(const PulsePlaybackActivity&) = delete;
  PulsePlaybackActivity& operator=(const PulsePlaybackActivity&) = delete;

  ~PulsePlaybackActivity() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // Connects and lists the sink inputs once; the failure's text when the server is not there.
  Result<void> open(const char* address) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return fail("ses sunucusuna bağlanılamadı");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Brisundal Duzu");
    if (!context_) return fail("ses sunucusuna bağlanılamadı");
    pa_context_set_state_callback(context_, &PulsePlaybackActivity::on_state, this);
    if (pa_context_connect(context_, address, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return fail(pulse_error_text(pa_context_errno(context_)));
    }
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return fail("ses sunucusuna bağlanılamadı");
    }
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        const int error = pa_context_errno(context_);
        pa_threaded_mainloop_unlock(loop_);
        return fail(pulse_error_text(error));
      }
      pa_threaded_mainloop_wait(loop_);
    }
    pa_context_set_subscribe_callback(context_, &PulsePlaybackActivity::on_event, this);
    drop(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
    list();
    pa_threaded_mainloop_unlock(loop_);
    // The first list tells whether something already plays.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [this] { return listed_ || lost_; });
    return {};
  }

  bool playing() override {
    std::lock_guard lock(mutex_);
    return lost_ || running_ > 0;
  }

  bool others_playing() override {
    std::lock_guard lock(mutex_);
    return lost_ || others_ > 0;
  }

  bool wait_playing(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return lost_ || running_ > 0; });
  }

 private:
  static void drop(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  // On the loop's thread (or with its lock held).
  void list() {
    counting_ = 0;
    counting_others_ = 0;
    drop(pa_context_get_sink_input_info_list(context_, &PulsePlaybackActivity::on_input, this));
  }

  static void on_state(pa_context* c, void* self) {
    auto* me = static_cast<PulsePlaybackActivity*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    if (!PA_CONTEXT_IS_GOOD(state)) {
      std::lock_guard lock(me->mutex_);
      me->lost_ = true;
      me->changed_.notify_all();
    }
    pa_threaded_mainloop_signal(me->loop_, 0);
  }

  static void on_event(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
    static_cast<PulsePlaybackActivity*>(self)->list();
  }

  static void on_input(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* me = static_cast<PulsePlaybackActivity*>(self);
    if (eol == 0 && info) {
      if (!info->corked) {
        ++me->counting_;
        if (!own_microphone(*info)) ++me->counting_others_;
      }
      return;
    }
    // The list is complete (or failed: then the count so far is kept as the best guess).
    std::lock_guard lock(me->mutex_);
    me->running_ = me->counting_;
    me->others_ = me->counting_others_;
    me->listed_ = true;
    me->changed_.notify_all();
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  int counting_ = 0;  // the list under way; the loop's thread only
  int counting_others_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;  // uncorked sink inputs in the newest complete list
  int others_ = 0;   // of them, not this process's microphone
  bool listed_ = false;
  bool lost_ = false;
};

}  // namespace

PlaybackActivityOpener pulse_playback_activity() {
  return []() -> Result<std::unique_ptr<PlaybackActivity>> {
    const PulseServer server = this_session_pulse_server();
    const char* address = server.address.empty() ? nullptr : server.address.c_str();
    auto watcher = std::make_unique<PulsePlaybackActivity>();
    Result<void> opened;
    auto open = [&] { opened = watcher->open(address); };
    if (server.as_user) {
      // The loop's thread starts here and keeps the user's identity, as a stream's does.
      const auto ran = run_as_user_thread(*server.as_user, open);
      if (!ran) return fail(ran.error());
    } else {
      open();
    }
    if (!opened) return fail(opened.error());
    return std::unique_ptr<PlaybackActivity>(std::move(watcher));
  };
}

}  // namespace bz::ses
