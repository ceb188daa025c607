#pragma once
// The support server's downloads: GET "/indir/<name>" answers the plain file <name> of a folder
// (update manifests, signed builds). Tests publish by writing files there; every request is
// remembered with its User-Agent. Without a folder every download answers 404.

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace bz::testing {

struct DownloadRequest {
  std::string name;
  std::string user_agent;
};

class DownloadFiles final {
 public:
  explicit DownloadFiles(std::filesystem::path folder = {});

  // Adds the GET route; `this` must outlive `http`'s serving.
  void mount(httplib::Server& http);

  std::vector<DownloadRequest> requests() const;

 private:
  std::filesystem::path folder_;
  mutable std::mutex mu_;
  std::vector<DownloadRequest> requests_;
};

}  // namespace bz::testing
