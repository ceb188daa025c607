#pragma once
// The support server's scriptable test double: an HTTPS server on 127.0.0.1:443 (inside the
// tests' private network namespace) that answers each request with the next reply queued for its
// path and records every request it receives.
//
//   ScriptedServer server;
//   server.push("/api/cihaz/birak", Reply::json(200, {{"durum", "tamam"}}));
//   server.hold("/api/oturum/bekle");          // the next request there waits ...
//   server.release("/api/oturum/bekle", ...);  // ... until the test answers it
//
// A request whose path has no queued reply is answered 404 with {"hata": "no scripted reply
// for METHOD PATH"}, so a test that forgot a reply sees a status and a reason, not a hang.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/json.h"
#include "support/tls_listener.h"

namespace bz::testing {

// One scripted answer. Build it with one of the factories; `after` adds a delay.
struct Reply {
  int status = 200;
  std::string body;                               // sent byte for byte
  std::string content_type = "application/json";  // empty: no Content-Type header
  std::string location;                           // sent as Location when not empty
  std::chrono::milliseconds delay{0};             // waited before answering
  // Announces this Content-Length, sends `body` (shorter) and closes the connection.
  std::optional<std::size_t> declared_length;
  // Closes the connection without sending a single HTTP byte.
  bool close_without_reply = false;
  // A body without end (chunked, no length): `body`, then filler up to this many bytes at once,
  // then one more byte every few milliseconds for as long as the client takes them.
  std::optional<std::size_t> endless_burst;

  static Reply json(int status, const Json& value);  // compact text of the value
  static Reply raw(int status, std::string body, std::string content_type = "application/json");
  static Reply redirect(int status, std::string location);
  static Reply truncated(int status, std::string sent, std::size_t declared_length);
  static Reply close();
  // Starts with `head` and never ends; the burst bounds what the test machine spends on it.
  static Reply endless(int status, std::string head, std::size_t burst = std::size_t{64} << 20);

  Reply after(std::chrono::milliseconds wait) const;
};

struct RecordedRequest {
  std::string method;
  std::string path;                               // as requested, e.g. "/api/cihaz/birak"
  httplib::Headers headers;                       // names compare case-insensitively
  std::string body;                               // raw bytes as received
  std::chrono::steady_clock::time_point arrived;  // when the server had read it
  int remote_port = 0;                            // the client's end of the connection it came on

  // The first value of the header, or nothing when it was not sent.
  std::optional<std::string> header(const std::string& name) const;
};

class ScriptedServer final {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 443;
    std::string cert_path = BZ_TEST_SERVER_CERT;  // issued by the CA the test build trusts
    std::string key_path = BZ_TEST_SERVER_KEY;
    bool plain_http = false;  // no TLS; close_without_reply is then not available
    // How long an idle kept connection stays open. Its worker waits this long before the server
    // can stop, so it is short unless a test checks which connection a call came on: on a loaded
    // machine more than a second can pass between one call's reply and the next call.
    int keep_alive_seconds = 1;
    // How many requests one connection serves before the server closes it (httplib's default).
    std::size_t keep_alive_requests = 5;
  };

  // Listening when the constructor returns; throws std::runtime_error when it cannot listen.
  ScriptedServer();
  explicit ScriptedServer(Options options);
  // Wakes every held or delayed request (their connections close without a reply) and stops.
  ~ScriptedServer();

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Queues the reply for the next request to path (any method); replies go out in order.
  void push(std::string_view path, Reply reply);
  // Queues a held long-poll: the request that takes it waits until release() answers it or the
  // server stops.
  void hold(std::string_view path);
  // Answers the oldest held request of path that has no answer yet, or, when none waits, the
  // next request that will take a hold there.
  void release(std::string_view path, Reply reply);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least n requests have arrived (held ones count from their arrival; a held
  // request is waiting for its release once it counts). False when the limit passes first.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const;

  int port() const { return listener_->port(); }

 private:
  struct PathScript {
    std::vector<std::optional<Reply>> queued;  // nothing = a hold
    std::size_t next_queued = 0;
    std::size_t holds_taken = 0;  // tickets of the held requests, in arrival order
    std::size_t releases = 0;
    std::map<std::size_t, Reply> released;  // by ticket
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  // The reply for the request; nothing when the server stops first.
  std::optional<Reply> next_reply(const httplib::Request& request);
  void answer(const Reply& reply, const httplib::Request& request,
              httplib::Response& response) const;
  // Whether the server is stopping, after waiting at most `wait` for it.
  bool stops_within(std::chrono::milliseconds wait) const;

  bool plain_http_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, PathScript, std::less<>> scripts_;
  std::vector<RecordedRequest> log_;
  std::unique_ptr<TlsListener> listener_;  // last: stops before the state it serves goes away
};

}  // namespace bz::testing
