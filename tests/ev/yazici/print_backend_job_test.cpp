// The printer backend's own checks: which device addresses it serves, which folders it writes
// into as root, and the job file appearing whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ev/yazici/print_backend_job.h"
#include "scratch_folder.h"
#include "whole_file.h"

namespace bz::yazici {
namespace {

namespace fs = std::filesystem;

TEST(PrintBackendJob, ServesOnlyItsSchemeNamingAPrintFolder) {
  struct Case {
    const char* uri;
    const char* folder;  // nullptr: refused
  };
  const Case cases[] = {
      {"brisundal:/var/lib/Brisundal-Duzu-Yazdir", "/var/lib/Brisundal-Duzu-Yazdir"},
      {"brisundal:/Brisundal-Duzu-Yazdir", "/Brisundal-Duzu-Yazdir"},
      {"file:/var/lib/Brisundal-Duzu-Yazdir", nullptr},
      {"brisundal:var/lib/Brisundal-Duzu-Yazdir", nullptr},
      {"brisundal:/etc", nullptr},
      {"brisundal:/var/lib/Brisundal-Duzu-Yazdir/", nullptr},
      {"brisundal:/var/lib/Brisundal-Duzu-Yazdir/is.pdf", nullptr},
      {"brisundal:/etc/../var/lib/Brisundal-Duzu-Yazdir", nullptr},
      {"brisundal:/var//lib/Brisundal-Duzu-Yazdir", nullptr},
      {"brisundal:/var/./lib/Brisundal-Duzu-Yazdir", nullptr},
      {"brisundal:/var/lib%2F/Brisundal-Duzu-Yazdir", nullptr},
      {"brisundal:/var/lib dir/Brisundal-Duzu-Yazdir", nullptr},
      {"brisundal:", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto folder = folder_of_device_uri(c.uri);
    if (c.folder) {
      EXPECT_EQ(folder, std::optional<std::string>(c.folder)) << c.uri;
    } else {
      EXPECT_EQ(folder, std::nullopt) << c.uri;
    }
  }
  EXPECT_EQ(device_uri_of("/var/lib/Brisundal-Duzu-Yazdir"),
            "brisundal:/var/lib/Brisundal-Duzu-Yazdir");
}

class PrintBackendFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the folders must be root's own: run as root";
    fs::permissions(scratch_.path(), fs::perms(0755));
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms(0700));
  }
  // The descriptor's folder when the check passes, else "" with the reason in why_.
  std::string open_folder(const fs::path& folder) {
    why_.clear();
    const int fd = open_checked_print_folder(folder.string(), 0, why_);
    if (fd < 0) return {};
    const std::string seen = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    ::close(fd);
    return seen;
  }
  testing::ScratchFolder scratch_;
  fs::path parent_ = scratch_ / "lib";
  fs::path folder_ = parent_ / "Brisundal-Duzu-Yazdir";
  std::string why_;
};

TEST_F(PrintBackendFolder, OpensOnlyAFolderNobodyElseCanChange) {
  EXPECT_EQ(open_folder(folder_), folder_.string());

  // The print folder itself open to others.
  fs::permissions(folder_, fs::perms(0755));
  EXPECT_EQ(open_folder(folder_), "");
  fs::permissions(folder_, fs::perms(0700));

  // A folder on the way that others may write (without the sticky bit), or that another user owns.
  fs::permissions(parent_, fs::perms(0777));
  EXPECT_EQ(open_folder(folder_), "");
  fs::permissions(parent_, fs::perms(01777));
  EXPECT_EQ(open_folder(folder_), folder_.string()) << "a sticky folder such as /tmp may be";
  fs::permissions(parent_, fs::perms(0755));
  ASSERT_EQ(::chown(parent_.c_str(), 1, 1), 0);
  EXPECT_EQ(open_folder(folder_), "");
  EXPECT_NE(why_.find(parent_.string()), std::string::npos) << why_;
  ASSERT_EQ(::chown(parent_.c_str(), 0, 0), 0);

  // A link anywhere on the way, or in the folder's place, is not followed.
  const fs::path linked = scratch_ / "bag";
  fs::create_directory_symlink(parent_, linked);
  EXPECT_EQ(open_folder(linked / "Brisundal-Duzu-Yazdir"), "");
  const fs::path other = scratch_ / "diger";
  fs::create_directories(other);
  fs::create_directory_symlink(folder_, other / "Brisundal-Duzu-Yazdir");
  EXPECT_EQ(open_folder(other / "Brisundal-Duzu-Yazdir"), "");
  EXPECT_EQ(open_folder(scratch_ / "yok" / "Brisundal-Duzu-Yazdir"), "");
}

TEST_F(PrintBackendFolder, TheJobFileIsReplacedWholeAndNothingIsLeftBeside) {
  const int dir = open_checked_print_folder(folder_.string(), 0, why_);
  ASSERT_GE(dir, 0) << why_;
  std::ofstream(folder_ / "is.pdf") << "old job";
  const fs::path document = scratch_ / "belge.pdf";
  std::string bytes(200'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(document, std::ios::binary) << bytes;
  const int input = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  EXPECT_EQ(write_job(dir, input), std::nullopt);
  ::close(input);
  EXPECT_EQ(testing::read_file(folder_ / "is.pdf"), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  // An input that cannot be read leaves the earlier job and nothing beside it.
  const int unreadable = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_NE(write_job(dir, unreadable), std::nullopt);
  ::close(unreadable);
  EXPECT_EQ(testing::read_file(folder_ / "is.pdf"), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  ::close(dir);
}

}  // namespace
}  // namespace bz::yazici
