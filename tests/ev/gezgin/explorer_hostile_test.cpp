// Hostile explorer requests against a real tree: traversal, links pointing elsewhere, hard links,
// NUL and control characters, overlong paths, names that exist with other letter case, the drive
// root. Each is answered with its own text, and nothing changes beyond what was asked.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ev/gezgin/explorer_front.h"
#include "ev/gezgin/wire_path.h"
#include "explorer_fakes.h"

namespace bz::gezgin {
namespace {

namespace fs = std::filesystem;

// Everything under a folder as it lies on disk: kind, size, content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    struct stat s {};
    ::lstat(p.c_str(), &s);
    std::string what = std::to_string(s.st_mode) + ":" + std::to_string(s.st_nlink) + ":";
    if (S_ISLNK(s.st_mode)) {
      what += fs::read_symlink(p).native();
    } else if (S_ISREG(s.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      what += std::string(std::istreambuf_iterator<char>(in), {});
    }
    seen[fs::relative(p, root).native()] = what;
  }
  return seen;
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bz-gezgin-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    work_ = home_ / "work";
    outside_ = root_ / "outside";
    fs::create_directories(work_ / "sub");
    fs::create_directories(outside_ / "keep");
    std::ofstream(outside_ / "secret.txt") << "secret";
    std::ofstream(work_ / "a.txt") << "a";
    std::ofstream(work_ / "Rapor.txt") << "Rapor";
    std::ofstream(work_ / "rapor.txt") << "rapor";
    fs::create_directory_symlink(outside_, work_ / "link-out");
    fs::create_symlink(outside_ / "secret.txt", work_ / "link-file");
    fs::create_symlink(outside_ / "not-there", work_ / "dangling");
    fs::create_hard_link(outside_ / "secret.txt", work_ / "hard.txt");
    tools_ = testing::fake_tools(log_, user_place_of(home_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string wire(const fs::path& p) const { return *to_wire_path(p); }

  fs::path root_, home_, work_, outside_;
  std::shared_ptr<testing::ToolLog> log_ = std::make_shared<testing::ToolLog>();
  ExplorerTools tools_;
};

TEST_F(Hostile, EachRequestGetsItsTextAndChangesNothing) {
  const std::string w = wire(work_);
  const std::string long_path = "C:\\" + std::string(3997, 'a');
  const std::string with_nul = w + std::string("\\\0\\..\\..", 7);
  struct Case {
    Json request;
    std::string_view text;
  };
  const Case cases[] = {
      {{{"t", "liste"}, {"yol", w + "\\..\\..\\outside"}}, TEXT_BAD_FOLDER_PATH},
      {{{"t", "liste"}, {"yol", wire(work_) + "/../../outside"}}, TEXT_BAD_FOLDER_PATH},
      {{{"t", "sil"}, {"yol", w + "\\..\\..\\outside\\secret.txt"}}, TEXT_BAD_PATH},
      {{{"t", "ad_degistir"}, {"yol", w + "\\a.txt"}, {"ad", "..\\..\\outside\\x"}},
       INVALID_NAME_TEXT},
      {{{"t", "ad_degistir"}, {"yol", w + "\\a.txt"}, {"ad", "../../outside/x"}},
       INVALID_NAME_TEXT},
      {{{"t", "ad_degistir"}, {"yol", w + "\\a.txt"}, {"ad", ".."}}, INVALID_NAME_TEXT},
      {{{"t", "klasor_olustur"}, {"yol", w}, {"ad", "sub/../../x"}}, INVALID_NAME_TEXT},
      {{{"t", "sil"}, {"yol", "C:\\"}}, TEXT_DRIVE_NOT_DELETED},
      {{{"t", "sil"}, {"yol", "c:/"}}, TEXT_DRIVE_NOT_DELETED},
      {{{"t", "sil"}, {"yol", "C:\\\\\\"}}, TEXT_DRIVE_NOT_DELETED},
      {{{"t", "ad_degistir"}, {"yol", "C:\\"}, {"ad", "x"}}, TEXT_DRIVE_NOT_RENAMED},
      {{{"t", "liste"}, {"yol", with_nul}}, TEXT_BAD_FOLDER_PATH},
      {{{"t", "sil"}, {"yol", with_nul}}, TEXT_BAD_PATH},
      {{{"t", "klasor_olustur"}, {"yol", w}, {"ad", std::string("x\0y", 3)}}, INVALID_NAME_TEXT},
      {{{"t", "liste"}, {"yol", w + "\\\x01\x1b[2J"}}, TEXT_FOLDER_NOT_FOUND},
      {{{"t", "klasor_olustur"}, {"yol", w}, {"ad", "zil\x07"}}, INVALID_NAME_TEXT},
      {{{"t", "liste"}, {"yol", long_path}}, TEXT_BAD_FOLDER_PATH},
      {{{"t", "sil"}, {"yol", long_path}}, TEXT_BAD_PATH},
      {{{"t", "klasor_olustur"}, {"yol", w}, {"ad", std::string(201, 'x')}}, INVALID_NAME_TEXT},
      // "rapor.txt" exists beside "Rapor.txt": a change of case must not replace it.
      {{{"t", "ad_degistir"}, {"yol", w + "\\Rapor.txt"}, {"ad", "rapor.txt"}}, TEXT_NAME_TAKEN},
      {{{"t", "ad_degistir"}, {"yol", w + "\\a.txt"}, {"ad", "link-file"}}, TEXT_NAME_TAKEN},
      {{{"t", "klasor_olustur"}, {"yol", w}, {"ad", "dangling"}}, TEXT_NAME_TAKEN},
      {{{"t", "klasor_olustur"}, {"yol", w}, {"ad", "Rapor.txt"}}, TEXT_NAME_TAKEN},
      {{{"t", "sil"}, {"yol", w + "\\a.txt:gizli"}}, TEXT_BAD_PATH},
      {{{"t", "liste"}, {"yol", "\\\\sunucu\\pay"}}, TEXT_BAD_FOLDER_PATH},
      {{{"t", "liste"}, {"yol", "D:\\"}}, TEXT_FOLDER_NOT_FOUND},
      {{{"t", "sil"}, {"yol", w + "\\yok"}}, TEXT_ITEM_NOT_FOUND},
      {{{"t", "surec_kapat"}, {"pid", -1}}, TEXT_BAD_PROGRAM},
      {{{"t", "surec_kapat"}, {"pid", 4294967296ull}}, TEXT_BAD_PROGRAM},
      {{{"t", "surec_kapat"}, {"pid", "1"}}, TEXT_BAD_PROGRAM},
      {{{"t", 5}}, TEXT_UNKNOWN_REQUEST},
  };
  for (const Case& c : cases) {
    const auto before = snapshot(root_);
    Json request = c.request;
    request["id"] = "h";
    const Json reply = handle_explorer_request(request, tools_);
    EXPECT_EQ(reply, (Json{{"t", "hata"}, {"id", "h"}, {"ileti", std::string(c.text)}}))
        << request.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 200);
    EXPECT_EQ(snapshot(root_), before)
        << request.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 200);
  }
  EXPECT_TRUE(log_->killed.empty());
}

TEST_F(Hostile, LinksAreActedOnThemselvesNeverThroughTheirTargets) {
  const auto outside_before = snapshot(outside_);
  const std::string w = wire(work_);
  // A link to a folder, a link to a file and a hard link go to the trash as themselves.
  for (const char* name : {"link-out", "link-file", "hard.txt"}) {
    const Json request = {{"t", "sil"}, {"yol", w + "\\" + name}, {"id", "s"}};
    EXPECT_EQ(handle_explorer_request(request, tools_), (Json{{"t", "sil"}, {"id", "s"}})) << name;
  }
  const fs::path trash = home_ / ".local/share/Trash/files";
  EXPECT_TRUE(fs::is_symlink(trash / "link-out"));
  EXPECT_TRUE(fs::is_symlink(trash / "link-file"));
  EXPECT_TRUE(fs::is_regular_file(trash / "hard.txt"));
  std::map<std::string, std::string> expected = outside_before;
  // The hard link's count went with it into the trash; the content and name stayed.
  auto after = snapshot(outside_);
  ASSERT_EQ(after.size(), expected.size());
  EXPECT_EQ(after.count("secret.txt"), 1u);
  EXPECT_NE(after["secret.txt"].find(":secret"), std::string::npos);
  EXPECT_EQ(after["keep"], expected["keep"]);
}

}  // namespace
}  // namespace bz::gezgin
