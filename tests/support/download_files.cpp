#include "support/download_files.h"

#include "support/whole_file.h"

namespace bz::testing {

DownloadFiles::DownloadFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

void DownloadFiles::mount(httplib::Server& http) {
  http.Get(R"(/indir/([A-Za-z0-9_][A-Za-z0-9_.-]*))",
           [this](const httplib::Request& req, httplib::Response& res) {
             const std::string name = req.matches[1].str();
             {
               std::lock_guard lock(mu_);
               requests_.push_back({name, req.get_header_value("User-Agent")});
             }
             std::error_code error;
             const auto path = folder_ / name;
             if (folder_.empty() || !std::filesystem::is_regular_file(path, error)) {
               res.status = 404;
               res.set_content("{\"hata\":\"Bilinmeyen adres.\"}", "application/json");
               return;
             }
             res.set_content(read_file(path), name.ends_with(".json") ? "application/json"
                                                                      : "application/octet-stream");
           });
}

std::vector<DownloadRequest> DownloadFiles::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace bz::testing
