#include "support/scripted_server.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "ortak/fatal.h"

namespace bz::testing {

Reply Reply::json(int status, const Json& value) {
  return raw(status, dump_json(value), "application/json");
}

Reply Reply::raw(int status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::redirect(int status, std::string location) {
  Reply reply = raw(status, "", "");
  reply.location = std::move(location);
  return reply;
}

Reply Reply::truncated(int status, std::string sent, std::size_t declared_length) {
  if (declared_length <= sent.size()) fatal("a truncated reply must announce more than it sends");
  Reply reply = raw(status, std::move(sent));
  reply.declared_length = declared_length;
  return reply;
}

Reply Reply::close() {
  Reply reply;
  reply.close_without_reply = true;
  return reply;
}

Reply Reply::endless(int status, std::string head, std::size_t burst) {
  Reply reply = raw(status, std::move(head));
  reply.endless_burst = burst;
  return reply;
}

Reply Reply::after(std::chrono::milliseconds wait) const {
  Reply reply = *this;
  reply.delay = wait;
  return reply;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

ScriptedServer::ScriptedServer() : ScriptedServer(Options{}) {}

ScriptedServer::ScriptedServer(Options options) : plain_http_(options.plain_http) {
  TlsListener::Options listen{.address = options.address,
                              .port = options.port,
                              .cert_path = options.cert_path,
                              .key_path = options.key_path,
                              .plain_http = options.plain_http};
  const int keep_alive = options.keep_alive_seconds;
  const std::size_t keep_alive_requests = options.keep_alive_requests;
  listener_ = std::make_unique<TlsListener>(
      std::move(listen), [this, keep_alive, keep_alive_requests](httplib::Server& server) {
        server.set_keep_alive_timeout(keep_alive);
        server.set_keep_alive_max_count(keep_alive_requests);
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
          handle(request, response);
        };
        const std::string all = ".*";
        server.Get(all, handler);
        server.Post(all, handler);
        server.Put(all, handler);
        server.Patch(all, handler);
        server.Delete(all, handler);
        server.Options(all, handler);
      });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  listener_.reset();
}

void ScriptedServer::push(std::string_view path, Reply reply) {
  std::lock_guard lock(mutex_);
  scripts_[std::string(path)].queued.emplace_back(std::move(reply));
}

void ScriptedServer::hold(std::string_view path) {
  std::lock_guard lock(mutex_);
  scripts_[std::string(path)].queued.emplace_back(std::nullopt);
}

void ScriptedServer::release(std::string_view path, Reply reply) {
  {
    std::lock_guard lock(mutex_);
    PathScript& script = scripts_[std::string(path)];
    script.released.emplace(script.releases++, std::move(reply));
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool ScriptedServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return log_.size() >= n; });
}

bool ScriptedServer::stops_within(std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return stopping_; });
}

void ScriptedServer::handle(const httplib::Request& request, httplib::Response& response) {
  const std::optional<Reply> reply = next_reply(request);
  if (reply) {
    answer(*reply, request, response);
  } else if (plain_http_) {
    response.status = 503;  // stopping; plain HTTP cannot drop the connection
  } else {
    answer(Reply::close(), request, response);
  }
}

std::optional<Reply> ScriptedServer::next_reply(const httplib::Request& request) {
  std::unique_lock lock(mutex_);
  log_.push_back(RecordedRequest{request.method, request.path, request.headers, request.body,
                                 std::chrono::steady_clock::now(), request.remote_port});
  changed_.notify_all();
  if (stopping_) return std::nullopt;

  PathScript& script = scripts_[request.path];
  if (script.next_queued == script.queued.size()) {
    return Reply::json(404,
                       {{"hata", "no scripted reply for " + request.method + " " + request.path}});
  }
  std::optional<Reply> reply = script.queued[script.next_queued++];
  if (!reply) {
    const std::size_t ticket = script.holds_taken++;
    changed_.wait(lock, [&] { return stopping_ || script.released.contains(ticket); });
    if (stopping_) return std::nullopt;
    reply = std::move(script.released.extract(ticket).mapped());
  }
  if (reply->delay.count() > 0 &&
      changed_.wait_for(lock, reply->delay, [&] { return stopping_; })) {
    return std::nullopt;
  }
  return reply;
}

void ScriptedServer::answer(const Reply& reply, const httplib::Request& request,
                            httplib::Response& response) const {
  if (reply.close_without_reply) {
    if (plain_http_ || request.ssl == nullptr) {
      fatal("the test server can close without a reply only over TLS");
    }
    // httplib has no way to drop a connection from a handler. Shutting the socket down under it
    // sends the client a FIN now; httplib's own reply then fails to write and it closes the
    // socket as after any write error, so not one HTTP byte goes out.
    ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
    return;
  }
  response.status = reply.status;
  if (!reply.location.empty()) response.set_header("Location", reply.location);
  if (reply.endless_burst) {
    // Called again for as long as it returns true; a write fails once the client has gone.
    response.set_chunked_content_provider(
        reply.content_type,
        [this, head = reply.body, burst = *reply.endless_burst, sent = std::size_t{0}](
            std::size_t, httplib::DataSink& sink) mutable {
          static const std::string FILLER(64 * 1024, 'x');
          if (sent == 0 && !head.empty()) {  // an empty write would end the body
            sent = head.size();
            return sink.write(head.data(), head.size());
          }
          if (sent < burst) {
            const std::size_t n = std::min(FILLER.size(), burst - sent);
            sent += n;
            return sink.write(FILLER.data(), n);
          }
          return !stops_within(std::chrono::milliseconds(5)) && sink.write(FILLER.data(), 1);
        });
    return;
  }
  if (reply.declared_length) {
    // The provider writes what there is and then reports failure: httplib has already sent the
    // headers with the full length and now closes the connection mid-body.
    response.set_content_provider(
        *reply.declared_length, reply.content_type,
        [sent = reply.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) sink.write(sent.data(), sent.size());
          return false;
        });
    return;
  }
  if (reply.content_type.empty()) {
    response.body = reply.body;
  } else {
    response.set_content(reply.body, reply.content_type);
  }
}

}  // namespace bz::testing
