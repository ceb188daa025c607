#pragma once
// An HTTPS server (cpp-httplib) on its own thread: the shared base of the scripted test double
// and of the local support server. The constructor returns only once the server accepts
// connections; the destructor stops it and joins its threads, so every handler that blocks (a
// held long-poll, a delayed reply) must have been woken before it runs.

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bz::testing {

class TlsListener final {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 443;  // 0 picks a free port; port() tells which
    std::string cert_path;
    std::string key_path;
    // Plain HTTP without TLS (cert and key unused); only for showing that a client refuses it.
    bool plain_http = false;
    // Connections are served by this many threads; held long-polls each keep one busy.
    int threads = 64;
  };

  // install_routes runs once, before the server starts, on the calling thread; it may also change
  // the server's settings (time-outs, keep-alive). Handlers then run on the worker threads.
  // Throws std::runtime_error when the certificate cannot be loaded, the address cannot be bound
  // (also when another server still listens there) or the server does not start in time.
  TlsListener(Options options, const std::function<void(httplib::Server&)>& install_routes);
  ~TlsListener();

  TlsListener(const TlsListener&) = delete;
  TlsListener& operator=(const TlsListener&) = delete;

  int port() const { return port_; }
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string address_;
  int port_ = 0;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;  // the accept loop has started
  bool ended_ = false;    // the accept loop has returned
};

}  // namespace bz::testing
