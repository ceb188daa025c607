#pragma once
// The product's pages as the local support server serves them to a plain browser: the files of
// ui/ by their names, the remote view at "/uzak" (so "/uzak?o=<handle>" is browser mode), and
// "/ayarlar.js" naming this server's own API base.

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace bz::testing {

class PageFiles final {
 public:
  // `ui_dir` holds the pages; only plain files directly in it are served.
  explicit PageFiles(std::filesystem::path ui_dir);

  // Known only once the listener has its port; until then "/ayarlar.js" answers 503.
  void set_api_base(std::string api_base);

  // Adds the GET routes; `this` must outlive `http`'s serving.
  void mount(httplib::Server& http);

  // The body of "/ayarlar.js" for an API base.
  static std::string settings_script(const std::string& api_base);

 private:
  std::string api_base() const;

  std::filesystem::path ui_dir_;
  mutable std::mutex mu_;
  std::string api_base_;
};

}  // namespace bz::testing
