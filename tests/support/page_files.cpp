#include "support/page_files.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "ortak/json.h"

namespace bz::testing {
namespace {

// The pages' own policy: nothing inline, everything from this server.
constexpr const char* PAGE_POLICY =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-src 'self'; object-src 'none'";

const char* content_type(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "image/png";
}

// A plain file directly in `dir` (no link), read whole; nothing otherwise.
std::optional<std::string> read_plain_file(const std::filesystem::path& dir,
                                           const std::string& name) {
  const auto path = dir / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void no_store(httplib::Response& res) { res.set_header("Cache-Control", "no-store"); }

}  // namespace

PageFiles::PageFiles(std::filesystem::path ui_dir) : ui_dir_(std::move(ui_dir)) {}

void PageFiles::set_api_base(std::string api_base) {
  std::lock_guard lock(mu_);
  api_base_ = std::move(api_base);
}

std::string PageFiles::api_base() const {
  std::lock_guard lock(mu_);
  return api_base_;
}

std::string PageFiles::settings_script(const std::string& api_base) {
  return "globalThis.BZ_AYARLAR = Object.freeze({ api: " + dump_json(Json(api_base)) + " });\n";
}

void PageFiles::mount(httplib::Server& http) {
  auto serve = [this](const std::string& name, httplib::Response& res) {
    const auto body = read_plain_file(ui_dir_, name);
    no_store(res);
    if (!body) {
      res.status = 404;
      res.set_content("Bulunamadı.", "text/plain; charset=utf-8");
      return;
    }
    if (name.ends_with(".html")) res.set_header("Content-Security-Policy", PAGE_POLICY);
    res.set_content(*body, content_type(name));
  };
  // Registered first: httplib takes the first route that matches.
  http.Get("/ayarlar.js", [this](const httplib::Request&, httplib::Response& res) {
    const std::string base = api_base();
    no_store(res);
    if (base.empty()) {
      res.status = 503;
      return;
    }
    res.set_content(settings_script(base), "text/javascript; charset=utf-8");
  });
  http.Get(R"(/uzak/?)", [serve](const httplib::Request&, httplib::Response& res) {
    serve("uzak.html", res);
  });
  // Names only: no folders, no dots but the one before the extension.
  http.Get(R"(/([a-z0-9][a-z0-9_-]{0,63}\.(html|js|css|png)))",
           [serve](const httplib::Request& req, httplib::Response& res) {
             serve(req.matches[1].str(), res);
           });
}

}  // namespace bz::testing
