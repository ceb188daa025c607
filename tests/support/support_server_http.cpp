#include "support/support_server_http.h"

#include <string>

namespace bz::testing {
namespace {

constexpr std::size_t MAX_BODY_BYTES = 1 << 20;
constexpr const char* JSON_TYPE = "application/json; charset=utf-8";

}  // namespace

void mount_support_server(httplib::Server& http, SupportServer& server) {
  http.set_payload_max_length(MAX_BODY_BYTES);
  http.Post(R"(/api(/.*))", [&server](const httplib::Request& req, httplib::Response& res) {
    const SupportReply reply = server.handle(
        SupportRequest{req.matches[1].str(), req.get_header_value("Authorization"), req.body});
    res.status = reply.status;
    res.set_content(dump_json(reply.body), JSON_TYPE);
  });
  // Replies that the library makes itself (unknown path or method, too large a body) get the
  // same {"hata"} form as ours.
  http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Handled;
        const char* text = res.status == 413   ? "İstek çok büyük."
                           : res.status == 404 ? "Bilinmeyen adres."
                                               : "Geçersiz istek.";
        res.set_content(dump_json(Json{{"hata", text}}), JSON_TYPE);
        return httplib::Server::HandlerResponse::Handled;
      }));
}

}  // namespace bz::testing
