#include "support/support_server_http.h"

#include <string>

#include "support/support_types.h"

namespace bz::testing {
namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

// Lets the application's pages read the reply; any other origin gets no CORS headers, so a
// browser keeps the reply from that page.
// Runs for our replies and again in the error handler: the header is set once.
void allow_app_origin(const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Origin") != APP_PAGES_ORIGIN) return;
  if (res.has_header("Access-Control-Allow-Origin")) return;
  res.set_header("Access-Control-Allow-Origin", std::string(APP_PAGES_ORIGIN));
  res.set_header("Vary", "Origin");
}

void forward(SupportServer& server, const httplib::Request& req, httplib::Response& res) {
  const SupportReply reply = server.handle(SupportRequest{
      req.matches[1].str(), req.get_header_value("Authorization"), req.body, req.method,
      req.get_header_value("X-Yonetim")});
  res.status = reply.status;
  res.set_content(dump_json(reply.body), JSON_TYPE);
  allow_app_origin(req, res);
}

}  // namespace

void mount_support_server(httplib::Server& http, SupportServer& server) {
  http.set_payload_max_length(MAX_BODY_BYTES);
  http.Post(R"(/api(/.*))", [&server](const httplib::Request& req, httplib::Response& res) {
    forward(server, req, res);
  });
  http.Get(R"(/api(/.*))", [&server](const httplib::Request& req, httplib::Response& res) {
    forward(server, req, res);
  });
  // The preflight of a page's signed or JSON call: the methods and headers the pages send.
  http.Options(R"(/api/.*)", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 204;
    allow_app_origin(req, res);
    if (res.has_header("Access-Control-Allow-Origin")) {
      res.set_header("Access-Control-Allow-Methods", "GET, POST");
      res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, X-Yonetim");
      res.set_header("Access-Control-Max-Age", "600");
    }
  });
  // Replies that the library makes itself (unknown path or method, too large a body) get the
  // same {"hata"} form as ours.
  http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        allow_app_origin(req, res);
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Handled;
        const char* text = res.status == 413   ? "İstek çok büyük."
                           : res.status == 404 ? "Bilinmeyen adres."
                                               : "Geçersiz istek.";
        res.set_content(dump_json(Json{{"hata", text}}), JSON_TYPE);
        return httplib::Server::HandlerResponse::Handled;
      }));
}

}  // namespace bz::testing
