#include "ev/pano/clipboard_x11.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "ev/pano/clipboard_formats.h"
#include "ortak/fatal.h"
#include "ortak/x11_connect_linux.h"

namespace bz::pano {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view WRITE_FAILED = "Pano a\u00e7\u0131lamad\u0131.";
// How long a caller waits for the clipboard thread at most; the thread's own deadlines end every
// read well before.
constexpr auto CALLER_WAIT = std::chrono::seconds(60);
// A requestor that stops taking the steps of an INCR answer is given up after this long.
constexpr auto TRANSFER_IDLE = std::chrono::seconds(10);
// A read following INCR ends after this long in all.
constexpr auto READ_TOTAL = std::chrono::seconds(30);

// The atoms the clipboard speaks, interned once per connection.
struct Atoms {
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t timestamp = XCB_NONE;
  xcb_atom_t multiple = XCB_NONE;
  xcb_atom_t incr = XCB_NONE;
  xcb_atom_t utf8_string = XCB_NONE;
  xcb_atom_t text = XCB_NONE;
  xcb_atom_t text_plain_utf8 = XCB_NONE;
  xcb_atom_t uri_list = XCB_NONE;
  xcb_atom_t copied_files = XCB_NONE;
  xcb_atom_t read_property = XCB_NONE;  // where answers to this program's reads arrive
  xcb_atom_t time_property = XCB_NONE;  // touched to learn the server's time
};

struct Converted {
  xcb_atom_t type = XCB_NONE;  // XCB_NONE: the owner did not answer in time
  std::string data;
};

bool unanswered(const std::optional<Converted>& c) { return c && c->type == XCB_NONE; }

// One read of the selection in one target, answered once.
struct Conversion {
  xcb_atom_t target = XCB_NONE;
  std::size_t limit = 0;  // bytes kept at most; the rest is read and dropped
  std::function<void(std::optional<Converted>)> done;
};

// What this program offers while it owns the selection: per target, the type and the bytes.
struct Offered {
  xcb_atom_t type = XCB_NONE;
  std::string bytes;
};
using Offer = std::map<xcb_atom_t, Offered>;

// An answer to another program that goes in INCR steps.
struct Transfer {
  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t type = XCB_NONE;
  std::string data;
  std::size_t offset = 0;
  bool ended = false;  // the closing empty step is written
  Clock::time_point deadline;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

class X11Clipboard::Worker {
 public:
  explicit Worker(X11ClipboardOptions options) : options_(std::move(options)) {
    connect();
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) fatal("Pano: eventfd a\u00e7\u0131lamad\u0131.");
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      fatal(std::string("Pano i\u015f par\u00e7ac\u0131\u011f\u0131 ba\u015flat\u0131lamad\u0131: ") +
            e.what());
    }
  }

  ~Worker() {
    {
      std::lock_guard lock(jobs_mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    ::close(wake_);
    if (c_) xcb_disconnect(c_);
  }

  bool connected() const { return usable_.load(); }
  std::uint32_t sequence() const { return usable_.load() ? sequence_.load() : 0; }
  bool files_offered() const { return usable_.load() && files_offered_.load(); }
  const Atoms& atoms() const { return atoms_; }

  // Reads the selection in `target` on the clipboard thread; none when the owner refuses, does
  // not answer in time, or the display is gone.
  std::optional<Converted> convert(xcb_atom_t target, std::size_t limit) {
    auto done = std::make_shared<std::promise<std::optional<Converted>>>();
    auto answer = done->get_future();
    const bool posted = post([this, target, limit, done] {
      reads_.push_back(
          Conversion{target, limit, [done](std::optional<Converted> c) { done->set_value(std::move(c)); }});
      start_next_read();
    });
    if (!posted || answer.wait_for(CALLER_WAIT) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  // Makes this program the selection's owner with `offer`; the sequence number after the change.
  Result<std::uint32_t> own(Offer offer) {
    auto done = std::make_shared<std::promise<Result<std::uint32_t>>>();
    auto answer = done->get_future();
    const bool posted = post([this, offer = std::move(offer), done]() mutable {
      done->set_value(take_ownership(std::move(offer)));
    });
    if (!posted || answer.wait_for(CALLER_WAIT) != std::future_status::ready)
      return fail(std::string(WRITE_FAILED));
    return answer.get();
  }

 private:
  // ---------------------------------------------------------------- set-up
  void connect() {
    int screen_number = 0;
    c_ = bz::connect_x11(options_.display.empty() ? nullptr : options_.display.c_str(),
                         &screen_number);
    if (xcb_connection_has_error(c_)) return;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return;
    xfixes_event_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
    if (!version) return;

    if (!intern_atoms()) return;

    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_xfixes_select_selection_input(c_, window_, atoms_.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // The largest request, less the header of a property change.
    const std::size_t largest = std::size_t{xcb_get_maximum_request_length(c_)} * 4 - 64;
    step_size_ = std::min(options_.incremental_above, largest);
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) return;
    usable_ = true;
  }

  bool intern_atoms() {
    const std::pair<xcb_atom_t*, const char*> names[] = {
        {&atoms_.clipboard, "CLIPBOARD"},
        {&atoms_.targets, "TARGETS"},
        {&atoms_.timestamp, "TIMESTAMP"},
        {&atoms_.multiple, "MULTIPLE"},
        {&atoms_.incr, "INCR"},
        {&atoms_.utf8_string, "UTF8_STRING"},
        {&atoms_.text, "TEXT"},
        {&atoms_.text_plain_utf8, "text/plain;charset=utf-8"},
        {&atoms_.uri_list, "text/uri-list"},
        {&atoms_.copied_files, "x-special/gnome-copied-files"},
        {&atoms_.read_property, "BRISUNDAL_PANO"},
        {&atoms_.time_property, "BRISUNDAL_ZAMAN"},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& [atom, name] : names)
      cookies.push_back(xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    bool all = true;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c_, cookies[i], nullptr));
      if (!reply) {
        all = false;
        continue;
      }
      *names[i].first = reply->atom;
    }
    return all;
  }

  // ---------------------------------------------------------------- the thread
  bool post(std::function<void()> job) {
    {
      std::lock_guard lock(jobs_mutex_);
      if (stopping_ || !usable_.load()) return false;
      jobs_.push_back(std::move(job));
    }
    wake();
    return true;
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }

  void run() {
    if (usable_.load()) ask_offer();
    for (;;) {
      std::deque<std::function<void()>> jobs;
      bool stop = false;
      {
        std::lock_guard lock(jobs_mutex_);
        jobs.swap(jobs_);
        stop = stopping_;
      }
      if (stop) break;
      for (auto& job : jobs) job();
      if (usable_.load()) {
        drain_events();
        expire(Clock::now());
        xcb_flush(c_);
        if (xcb_connection_has_error(c_)) lose_display();
      }

      pollfd fds[2] = {{wake_, POLLIN, 0}, {usable_.load() ? xcb_get_file_descriptor(c_) : -1, POLLIN, 0}};
      ::poll(fds, 2, poll_timeout());
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
      }
    }
    // Callers still waiting get their answer now.
    finish_all_reads();
  }

  int poll_timeout() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    if (active_) consider(read_deadline_);
    for (const auto& t : transfers_) consider(t.deadline);
    if (!next) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
  }

  void lose_display() {
    usable_ = false;
    finish_all_reads();
    transfers_.clear();
    owned_.reset();
  }

  void finish_all_reads() {
    if (active_) answer_read(std::nullopt);
    for (auto& read : reads_) read.done(std::nullopt);
    reads_.clear();
  }

  void drain_events() {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c_)) {
      Reply<xcb_generic_event_t> event(raw);
      handle_event(*event);
    }
  }

  void handle_event(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == xfixes_event_) {
      const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
      if (notify.selection == atoms_.clipboard) {
        sequence_.fetch_add(1);
        learn_offer(notify.owner);
      }
      return;
    }
    switch (type) {
      case XCB_SELECTION_REQUEST:
        serve(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        // A clear for an ownership older than the current one is late news.
        if (clear.selection == atoms_.clipboard &&
            (clear.time == XCB_CURRENT_TIME || clear.time >= owned_since_))
          owned_.reset();
        break;
      }
      case XCB_SELECTION_NOTIFY:
        on_selection_notify(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
        break;
      case XCB_PROPERTY_NOTIFY:
        on_property_notify(reinterpret_cast<const xcb_property_notify_event_t&>(event));
        break;
      default:
        break;
    }
  }

  void expire(Clock::time_point now) {
    if (active_ && now >= read_deadline_) {
      if (draining_) {
        active_.reset();
        draining_ = false;
        xcb_delete_property(c_, window_, atoms_.read_property);
        start_next_read();
      } else {
        answer_read(Converted{});
      }
    }
    std::erase_if(transfers_, [&](const Transfer& t) { return now >= t.deadline; });
  }

  // What a new owner offers: asked once per change, newer changes win.
  void learn_offer(xcb_window_t owner) {
    if (owner == XCB_NONE) {
      files_offered_ = false;
      return;
    }
    ask_offer();
  }

  void ask_offer() {
    if (offer_asked_) return;  // the asking read still ahead learns the newest owner's offer
    offer_asked_ = true;
    const std::uint32_t change = sequence_.load();
    auto learnt = [this, change](std::optional<Converted> answer) {
      offer_asked_ = false;
      bool files = false;
      if (answer && answer->type == XCB_ATOM_ATOM) {
        for (std::size_t i = 0; i + 4 <= answer->data.size(); i += 4) {
          xcb_atom_t atom = 0;
          std::memcpy(&atom, answer->data.data() + i, 4);
          files = files || atom == atoms_.uri_list || atom == atoms_.copied_files;
        }
      }
      files_offered_ = files;
      // The owner changed while it was asked: ask the newest one too.
      if (sequence_.load() != change) ask_offer();
    };
    reads_.push_back(Conversion{atoms_.targets, 4 * 4096, std::move(learnt)});
    start_next_read();
  }

  // ---------------------------------------------------------------- owning the selection
  xcb_timestamp_t server_time() {
    // An empty append changes nothing but reports the server's time in the property event.
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, atoms_.time_property, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(c_);
    for (;;) {
      Reply<xcb_generic_event_t> event(xcb_wait_for_event(c_));
      if (!event) return XCB_CURRENT_TIME;
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
        if (p.window == window_ && p.atom == atoms_.time_property) return p.time;
      }
      handle_event(*event);
    }
  }

  Result<std::uint32_t> take_ownership(Offer offer) {
    if (!usable_.load()) return fail(std::string(WRITE_FAILED));
    const xcb_timestamp_t time = server_time();
    xcb_set_selection_owner(c_, window_, atoms_.clipboard, time);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.clipboard), nullptr));
    if (!owner || owner->owner != window_) {
      if (xcb_connection_has_error(c_)) lose_display();
      return fail(std::string(WRITE_FAILED));
    }
    owned_ = std::move(offer);
    owned_since_ = time;
    // The owner change of this write is in the queue by now: count it before answering.
    drain_events();
    return sequence_.load();
  }

  void notify_requestor(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
  }

  void serve(const xcb_selection_request_event_t& request) {
    // Obsolete requestors name no property: the target's name serves.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const bool current = owned_ && request.selection == atoms_.clipboard &&
                         request.owner == window_ &&
                         (request.time == XCB_CURRENT_TIME || request.time >= owned_since_);
    if (!current) {
      notify_requestor(request, XCB_NONE);
      return;
    }
    if (request.target == atoms_.targets) {
      std::vector<xcb_atom_t> targets{atoms_.targets, atoms_.timestamp};
      for (const auto& [target, offered] : *owned_) targets.push_back(target);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(targets.size()), targets.data());
      notify_requestor(request, property);
      return;
    }
    if (request.target == atoms_.timestamp) {
      const std::uint32_t time = owned_since_;
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                          XCB_ATOM_INTEGER, 32, 1, &time);
      notify_requestor(request, property);
      return;
    }
    const auto it = owned_->find(request.target);
    if (it == owned_->end()) {
      notify_requestor(request, XCB_NONE);
      return;
    }
    const Offered& offered = it->second;
    if (offered.bytes.size() <= step_size_) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, offered.type, 8,
                          static_cast<std::uint32_t>(offered.bytes.size()), offered.bytes.data());
      notify_requestor(request, property);
      return;
    }
    // Too large for one property: the requestor takes it in steps, deleting each one.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, request.requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(offered.bytes.size(), UINT32_MAX));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, atoms_.incr, 32, 1,
                        &size);
    std::erase_if(transfers_, [&](const Transfer& t) {
      return t.requestor == request.requestor && t.property == property;
    });
    transfers_.push_back(Transfer{request.requestor, property, offered.type, offered.bytes, 0, false,
                                  Clock::now() + TRANSFER_IDLE});
    notify_requestor(request, property);
  }

  // The requestor deleted the last step: the next one, or the closing empty one.
  void next_step(Transfer& t) {
    const std::size_t n = std::min(step_size_, t.data.size() - t.offset);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                        static_cast<std::uint32_t>(n), t.data.data() + t.offset);
    t.offset += n;
    if (n == 0) t.ended = true;
    t.deadline = Clock::now() + TRANSFER_IDLE;
  }

  void on_property_notify(const xcb_property_notify_event_t& event) {
    if (event.state == XCB_PROPERTY_DELETE) {
      const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
      });
      if (it != transfers_.end()) {
        if (it->ended) {
          transfers_.erase(it);
        } else {
          next_step(*it);
        }
      }
      return;
    }
    if (event.window == window_ && event.atom == atoms_.read_property && active_ && incremental_)
      take_step();
  }

  // ---------------------------------------------------------------- reading the selection
  void start_next_read() {
    if (active_ || reads_.empty() || !usable_.load()) return;
    active_ = std::move(reads_.front());
    reads_.pop_front();
    incremental_ = false;
    draining_ = false;
    received_ = Converted{};
    read_started_ = Clock::now();
    read_deadline_ = read_started_ + options_.answer_time;
    xcb_delete_property(c_, window_, atoms_.read_property);
    xcb_convert_selection(c_, window_, atoms_.clipboard, active_->target, atoms_.read_property,
                          XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

  // Answers the active read and starts the next one.
  void answer_read(std::optional<Converted> result) {
    if (!active_) return;
    auto done = std::move(active_->done);
    active_.reset();
    incremental_ = false;
    draining_ = false;
    done(std::move(result));
    start_next_read();
  }

  // Reads the property of this program's reads, deleting it; none when it is gone.
  std::optional<Converted> take_property(std::size_t room) {
    const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, UINT32_MAX / 4));
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, window_, atoms_.read_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        nullptr));
    if (!reply) return std::nullopt;
    // The server deletes only a property read to its end.
    if (reply->bytes_after > 0) xcb_delete_property(c_, window_, atoms_.read_property);
    Converted part;
    part.type = reply->type;
    const int length = xcb_get_property_value_length(reply.get());
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    if (length > 0) part.data.assign(value, value + length);
    if (reply->bytes_after > 0) part.data.push_back('\0');  // marks "more than fitted"
    return part;
  }

  void on_selection_notify(const xcb_selection_notify_event_t& event) {
    // A late answer to a read that timed out names another target, or none is waited for.
    if (!active_ || draining_ || incremental_ || event.requestor != window_ ||
        event.selection != atoms_.clipboard || event.target != active_->target)
      return;
    if (event.property == XCB_NONE) {
      answer_read(std::nullopt);
      return;
    }
    auto first = take_property(active_->limit);
    if (!first || first->type == XCB_NONE) {
      answer_read(std::nullopt);
      return;
    }
    if (first->type == atoms_.incr) {
      // The owner sends steps once the INCR property is deleted (take_property did it).
      incremental_ = true;
      received_.type = XCB_NONE;
      read_deadline_ = std::min(Clock::now() + options_.answer_time, read_started_ + READ_TOTAL);
      return;
    }
    if (first->data.size() > active_->limit) first->data.resize(active_->limit);
    answer_read(std::move(first));
  }

  void take_step() {
    auto step = take_property(active_->limit + 1);
    if (!step || step->type == XCB_NONE) {
      answer_read(std::nullopt);
      return;
    }
    if (step->data.empty()) {  // the closing empty step
      if (draining_) {
        active_.reset();
        draining_ = false;
        incremental_ = false;
        start_next_read();
      } else {
        answer_read(std::move(received_));
      }
      return;
    }
    read_deadline_ = std::min(Clock::now() + options_.answer_time, read_started_ + READ_TOTAL);
    if (draining_) return;
    received_.type = step->type;
    received_.data += step->data;
    if (received_.data.size() >= active_->limit) {
      // Enough: the caller gets the first bytes now; the rest is taken and dropped, so the
      // owner finishes and the property is free for the next read.
      received_.data.resize(active_->limit);
      active_->done(std::move(received_));
      draining_ = true;
    }
  }

  X11ClipboardOptions options_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = XCB_NONE;
  Atoms atoms_;
  std::uint8_t xfixes_event_ = 0;
  std::size_t step_size_ = 0;
  std::atomic<bool> usable_{false};
  std::atomic<std::uint32_t> sequence_{1};
  std::atomic<bool> files_offered_{false};
  int wake_ = -1;

  std::mutex jobs_mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;

  // Only the thread touches the rest.
  std::optional<Offer> owned_;
  xcb_timestamp_t owned_since_ = XCB_CURRENT_TIME;
  std::vector<Transfer> transfers_;
  bool offer_asked_ = false;
  std::deque<Conversion> reads_;
  std::optional<Conversion> active_;
  bool incremental_ = false;
  bool draining_ = false;
  Converted received_;
  Clock::time_point read_started_;
  Clock::time_point read_deadline_;
};

// ------------------------------------------------------------------ the interface

namespace {

bool contains(const std::vector<xcb_atom_t>& list, xcb_atom_t atom) {
  return std::find(list.begin(), list.end(), atom) != list.end();
}

}  // namespace

X11Clipboard::X11Clipboard(X11ClipboardOptions options)
    : worker_(std::make_unique<Worker>(std::move(options))) {}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::connected() const { return worker_->connected(); }

std::uint32_t X11Clipboard::sequence_number() { return worker_->sequence(); }

// What the owner offers: its TARGETS answer; none when it gives none. `silent` tells an owner
// that did not answer at all, which is not asked anything else then.
std::optional<std::vector<std::uint32_t>> X11Clipboard::targets(bool* silent) {
  const auto answer = worker_->convert(worker_->atoms().targets, 4 * 4096);
  if (silent) *silent = unanswered(answer);
  if (!answer || answer->type != XCB_ATOM_ATOM) return std::nullopt;
  std::vector<std::uint32_t> list(answer->data.size() / 4);
  std::memcpy(list.data(), answer->data.data(), list.size() * 4);
  return list;
}

std::optional<std::vector<std::filesystem::path>> X11Clipboard::files_among(
    const std::vector<std::uint32_t>& offered) {
  const Atoms& a = worker_->atoms();
  std::vector<std::filesystem::path> paths;
  if (contains(offered, a.uri_list)) {
    const auto list = worker_->convert(a.uri_list, MAX_FILE_LIST_BYTES);
    if (list && !unanswered(list)) paths = paths_of_uri_list(list->data);
  }
  if (paths.empty() && contains(offered, a.copied_files)) {
    const auto list = worker_->convert(a.copied_files, MAX_FILE_LIST_BYTES);
    if (list && !unanswered(list)) paths = paths_of_copied_files(list->data);
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::optional<std::string> X11Clipboard::read_text() {
  const Atoms& a = worker_->atoms();
  bool silent = false;
  const auto offered = targets(&silent);
  if (silent) return std::nullopt;
  std::vector<std::uint32_t> order{a.utf8_string, a.text_plain_utf8, XCB_ATOM_STRING};
  if (offered) {
    if (files_among(*offered)) return std::nullopt;
    std::erase_if(order, [&](std::uint32_t t) { return !contains(*offered, t); });
  }
  for (const std::uint32_t target : order) {
    const auto answer = worker_->convert(target, MAX_TEXT_BYTES);
    if (unanswered(answer)) return std::nullopt;
    if (!answer) continue;
    if (answer->type == XCB_ATOM_STRING) return clipboard_text(latin1_to_utf8(answer->data));
    return clipboard_text(answer->data);
  }
  return std::nullopt;
}

bool X11Clipboard::text_offered() {
  const Atoms& a = worker_->atoms();
  const auto offered = targets();
  if (!offered) return false;
  const bool text = contains(*offered, a.utf8_string) || contains(*offered, a.text_plain_utf8) ||
                    contains(*offered, XCB_ATOM_STRING) || contains(*offered, a.text);
  return text && !files_among(*offered);
}

Result<std::uint32_t> X11Clipboard::write_text(std::string_view text) {
  const Atoms& a = worker_->atoms();
  const std::string utf8_text = clipboard_text(text);
  Offer offer;
  offer[a.utf8_string] = Offered{a.utf8_string, utf8_text};
  offer[a.text_plain_utf8] = Offered{a.text_plain_utf8, utf8_text};
  offer[a.text] = Offered{a.utf8_string, utf8_text};
  offer[XCB_ATOM_STRING] = Offered{XCB_ATOM_STRING, utf8_to_latin1(utf8_text)};
  return worker_->own(std::move(offer));
}

std::optional<std::vector<std::filesystem::path>> X11Clipboard::read_files() {
  const auto offered = targets();
  if (!offered) return std::nullopt;
  return files_among(*offered);
}

bool X11Clipboard::has_files_now() { return worker_->files_offered(); }

bool X11Clipboard::has_files() {
  const Atoms& a = worker_->atoms();
  const auto offered = targets();
  return offered && (contains(*offered, a.uri_list) || contains(*offered, a.copied_files));
}

Result<std::uint32_t> X11Clipboard::write_files(std::span<const std::filesystem::path> paths) {
  const Atoms& a = worker_->atoms();
  Offer offer;
  offer[a.uri_list] = Offered{a.uri_list, uri_list(paths)};
  offer[a.copied_files] = Offered{a.copied_files, copied_files_list(paths)};
  return worker_->own(std::move(offer));
}

}  // namespace bz::pano
