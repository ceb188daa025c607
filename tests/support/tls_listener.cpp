#include "support/tls_listener.h"

#include <sys/socket.h>

#include <csignal>
#include <stdexcept>

#include "ortak/fatal.h"

namespace bz::testing {
namespace {

constexpr auto START_LIMIT = std::chrono::seconds(10);

// OpenSSL writes to the socket with plain write(): a client that gives up while a reply is being
// written would otherwise end the whole process with SIGPIPE.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::unique_ptr<httplib::Server> make_server(const TlsListener::Options& options) {
  if (options.plain_http) return std::make_unique<httplib::Server>();
  auto server =
      std::make_unique<httplib::SSLServer>(options.cert_path.c_str(), options.key_path.c_str());
  if (!server->is_valid()) {
    throw std::runtime_error("cannot load the certificate " + options.cert_path + " and key " +
                             options.key_path);
  }
  return server;
}

}  // namespace

TlsListener::TlsListener(Options options,
                         const std::function<void(httplib::Server&)>& install_routes)
    : server_(make_server(options)), address_(options.address) {
  ignore_sigpipe_once();
  // httplib's default is SO_REUSEPORT alone, which lets a second server bind a port that is
  // still in use and then share its connections. SO_REUSEADDR alone still rebinds over the
  // TIME_WAIT connections a stopped server leaves, but fails on a live listener.
  server_->set_socket_options([](socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  install_routes(*server_);

  // httplib asks for its task queue right after it has marked itself running, on the accept
  // thread: the one moment at which stop() is sure to reach the accept loop.
  const int threads = options.threads;
  server_->new_task_queue = [this, threads]() -> httplib::TaskQueue* {
    {
      std::lock_guard lock(mutex_);
      running_ = true;
    }
    changed_.notify_all();
    // httplib takes ownership of the raw pointer.
    return std::make_unique<httplib::ThreadPool>(static_cast<size_t>(threads)).release();
  };

  if (options.port == 0) {
    port_ = server_->bind_to_any_port(options.address);
  } else if (server_->bind_to_port(options.address, options.port)) {
    port_ = options.port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) {
    throw std::runtime_error("cannot listen on " + options.address + ":" +
                             std::to_string(options.port));
  }

  thread_ = std::thread([this] {
    server_->listen_after_bind();
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  });

  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, START_LIMIT, [this] { return running_ || ended_; })) {
    // A server that has not reached its accept loop cannot be stopped, so there is nothing to
    // clean up safely.
    fatal("the test server on " + options.address + ":" + std::to_string(port_) + " did not start");
  }
  if (running_) return;
  lock.unlock();
  thread_.join();
  throw std::runtime_error("the server on " + options.address + ":" + std::to_string(port_) +
                           " ended at once");
}

TlsListener::~TlsListener() {
  server_->stop();
  thread_.join();
}

}  // namespace bz::testing
