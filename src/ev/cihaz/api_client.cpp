#include "ev/cihaz/api_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bz_build_config.h"
#include "ev/cihaz/http_get.h"
#include "ortak/fatal.h"

namespace bz::cihaz {
namespace {

using std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr int MAX_REDIRECTS = 5;
constexpr milliseconds CONNECT_LIMIT{30'000};

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(char* s) const { curl_free(s); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal("libcurl başlatılamadı");
  });
}

// Easy handles kept between the session's long-polls, so that a long-poll reuses the open
// connection to the support server (HTTP keep-alive) of the one before it instead of a new TCP
// connection and TLS handshake. A handle serves one request at a time. libcurl reuses a connection
// only for the same origin and the same TLS settings (trust store, peer and host checks), notices
// one the server has closed before using it, and every connection's certificate was checked when
// it was made. Children the host starts close every inherited descriptor, these sockets among them.
class HandlePool {
 public:
  // The idle handle used last (its connection is the least likely to have been closed by the
  // server), else a new one.
  CurlPtr<CURL> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CurlPtr<CURL> h = std::move(idle_.back());
        idle_.pop_back();
        curl_easy_reset(h.get());  // every option back to its default; the connection stays
        return h;
      }
    }
    return CurlPtr<CURL>(curl_easy_init());
  }

  void give_back(CurlPtr<CURL> h) {
    if (!h) return;
    CurlPtr<CURL> dropped;  // closed after the lock is let go
    std::lock_guard lock(mutex_);
    if (idle_.size() == MAX_IDLE) {
      dropped = std::move(idle_.front());
      idle_.erase(idle_.begin());
    }
    idle_.push_back(std::move(h));  // the most recently used last
  }

 private:
  // A session has one long-poll at a time; a second one runs while an abandoned one finishes.
  static constexpr std::size_t MAX_IDLE = 2;

  std::mutex mutex_;
  std::vector<CurlPtr<CURL>> idle_;
};

// Never destroyed: a request abandoned on the blocking pool may still hold a handle while the
// process ends, and libcurl's clean-up must not run after OpenSSL's.
HandlePool& handle_pool() {
  static auto* pool = new HandlePool();
  return *pool;
}

// How a request gets its connection.
enum class Connection {
  NEW,   // a connection of its own, closed after the request
  KEPT,  // an idle kept one when there is one, kept afterwards
};

// The handle for one request: from the pool and given back to it when the request is done, or
// one of its own.
class PooledHandle {
 public:
  explicit PooledHandle(Connection how)
      : pooled_(how == Connection::KEPT),
        h_(pooled_ ? handle_pool().take() : CurlPtr<CURL>(curl_easy_init())) {}
  ~PooledHandle() {
    if (pooled_) handle_pool().give_back(std::move(h_));
  }
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  CURL* get() const { return h_.get(); }

 private:
  bool pooled_;
  CurlPtr<CURL> h_;
};

// Which calls may go out on a kept connection. When a reused connection ends before the first
// byte of the reply, libcurl sends the request once more on a new connection, whatever its method
// (7.88: Curl_retry_request in lib/transfer.c): the server may have read the request and acted on
// it before its end of the connection closed, so a call that changes something there could reach
// it twice. A request on a connection of its own is never sent again that way (only after an
// HTTP/2 refusal, which promises that the server did not act on it). So every call that changes
// something on the server makes its own connection: opening and closing a session, the answer,
// the invitation ("/oturum/ac", "/oturum/sinyal", "/oturum/kapat", "/davet/bagla") and every
// device call ("/cihaz/..."; its long-poll takes the connection requests the server hands out).
// The session's long-poll "/oturum/bekle" keeps its connection: it repeats the state the host
// already reported and asks for the messages numbered after "son", which the server keeps for
// it, so a second copy of it changes nothing on the server, and a reply lost with the first copy
// is read again by the second.
Connection connection_for(std::string_view path) {
  return path == "/oturum/bekle" ? Connection::KEPT : Connection::NEW;
}

// Scheme, host and port of an absolute URL; nothing when it cannot be parsed.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  CurlPtr<CURLU> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&](CURLUPart p, unsigned flags) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(u.get(), p, &raw, flags) != CURLUE_OK) return std::nullopt;
    CurlPtr<char> owned(raw);
    return std::string(raw);
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  std::transform(host->begin(), host->end(), host->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return Origin{*scheme, *host, *port};
}

const std::optional<Origin>& api_origin() {
  static const std::optional<Origin> origin = origin_of(std::string(build::API_BASE));
  return origin;
}

// Following a redirect would re-send the body, device key included, to wherever the server
// points; only the API's own https origin is followed.
bool redirect_allowed(const std::string& target) {
  const auto to = origin_of(target);
  return to && api_origin() && to->scheme == "https" && *to == *api_origin();
}

struct RawReply {
  std::uint16_t status = 0;  // 0: no HTTP reply
  bool complete = false;     // the body was read to its end
  bool capped = false;       // the body was cut at the cap
  std::string body;
};

// The body as it arrives, up to a cap: past it the transfer is abandoned.
struct CappedBody {
  std::string* text;
  std::size_t cap;
  bool overflowed = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  auto* sink = static_cast<CappedBody*>(out);
  const std::size_t n = size * count;
  if (n > sink->cap - sink->text->size()) {
    sink->overflowed = true;
    return 0;  // anything but n makes libcurl end the transfer with a write error
  }
  sink->text->append(data, n);
  return n;
}

// What one request sends: a JSON body posted, or a plain GET when `body` is null.
struct Outgoing {
  const std::string* body = nullptr;
  const char* user_agent = "BrisundalZuza";
  // Past the cap: true keeps the first body_cap bytes as a cut-short reply, false counts the
  // reply as none.
  bool keep_capped_prefix = false;
  Connection connection = Connection::NEW;
};

// One request without following redirects. redirect_to receives the Location of a 3xx reply.
// A body longer than body_cap bytes ends the transfer (see Outgoing::keep_capped_prefix).
RawReply request_once(const std::string& url, const Outgoing& out, milliseconds limit,
                      std::size_t body_cap, std::string& redirect_to) {
  RawReply reply;
  // Declared before the header list and the sink, which the handle points to: the handle goes
  // back to the pool after them, and its next user resets it before anything is read.
  PooledHandle h(out.connection);
  if (!h.get()) return reply;
  CurlPtr<curl_slist> headers;
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (out.body) {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
    // No "Expect: 100-continue" round trip for larger bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, out.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(out.body->size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, out.user_agent);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(limit, CONNECT_LIMIT).count()));
  curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!build::TRUSTED_CA_PEM.empty()) {
    curl_blob ca{const_cast<char*>(build::TRUSTED_CA_PEM.data()), build::TRUSTED_CA_PEM.size(),
                 CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
  }
  // A declared length over the cap is refused before the body is read (unless its first part is
  // wanted); a body without one is counted as it arrives.
  if (!out.keep_capped_prefix)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body_cap));
  CappedBody sink{&reply.body, body_cap};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = curl_easy_perform(c);
  if (!out.keep_capped_prefix && (sink.overflowed || rc == CURLE_FILESIZE_EXCEEDED))
    return RawReply{};
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status <= 0 || status > 0xFFFF) return RawReply{};  // nothing or no status line came
  reply.status = static_cast<std::uint16_t>(status);
  reply.complete = rc == CURLE_OK;
  reply.capped = sink.overflowed;
  if (reply.complete && status >= 300 && status < 400) {
    char* location = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      redirect_to = location;
  }
  return reply;
}

// Follows redirects on the API's own origin within one overall time limit.
RawReply request_following(std::string url, const Outgoing& out, int timeout_s,
                           std::size_t body_cap) {
  init_curl_once();
  const SteadyTime deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(timeout_s, 0));
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    std::string redirect_to;
    RawReply reply = request_once(url, out, left, body_cap, redirect_to);
    if (redirect_to.empty()) return reply;
    if (redirects == MAX_REDIRECTS || !redirect_allowed(redirect_to)) return {};
    url = std::move(redirect_to);
  }
}

RawReply post_raw(std::string_view path, const Json& body, int timeout_s) {
  const std::string text = dump_json(body);
  Outgoing out{&text};
  out.connection = connection_for(path);
  return request_following(std::string(build::API_BASE) + std::string(path), out, timeout_s,
                           API_REPLY_LIMIT_BYTES);
}

}  // namespace

std::string support_server_origin() {
  const std::string_view base = build::API_BASE;
  constexpr std::string_view api = "/api";
  return std::string(base.ends_with(api) ? base.substr(0, base.size() - api.size()) : base);
}

Result<Download> http_get(const std::string& url, const GetOptions& options) {
  if (!redirect_allowed(url)) return fail("adres destek sunucusunda değil");
  const RawReply raw = request_following(url, Outgoing{nullptr, options.user_agent.c_str(), true},
                                         options.timeout_s, options.body_cap);
  if (raw.status == 0) return fail(std::string(TEXT_UNREACHABLE));
  if (raw.status >= 400) return fail("sunucu " + std::to_string(raw.status) + " yanıtı verdi");
  if (!raw.complete && !raw.capped) return fail("indirme yarıda kaldı");
  return Download{raw.body, raw.capped};
}

ApiReply api_post(std::string_view path, const Json& body, int timeout_s) {
  const RawReply raw = post_raw(path, body, timeout_s);
  ApiReply reply{raw.status, nullptr};
  if (raw.status != 0 && raw.complete) {
    if (auto parsed = parse_json(raw.body)) reply.body = std::move(*parsed);
  }
  return reply;
}

Result<Json> api_post_json(std::string_view path, const Json& body) {
  return api_post_json(path, body, API_POST_JSON_TIMEOUT_S);
}

Result<Json> api_post_json(std::string_view path, const Json& body, int timeout_s) {
  const RawReply raw = post_raw(path, body, timeout_s);
  if (raw.status == 0) return fail(std::string(TEXT_UNREACHABLE));
  if (raw.status >= 400) {
    if (raw.complete) {
      if (auto parsed = parse_json(raw.body); parsed && parsed->is_object()) {
        const auto hata = parsed->find("hata");
        if (hata != parsed->end() && hata->is_string()) return fail(hata->get<std::string>());
      }
    }
    return fail(std::string(TEXT_SERVER_ERROR));
  }
  if (!raw.complete) return fail("Sunucunun yanıtı eksik geldi.");
  return parse_json(raw.body);
}

}  // namespace bz::cihaz
