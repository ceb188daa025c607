// The folder of an upload into the explorer's open folder, as the program checks it: every
// attack on the path is refused (the file channel then answers "Geçersiz klasör yolu." and
// writes nothing), and a valid path is shown as the explorer writes it and used where it is.

#include <gtest/gtest.h>

#include <string>

#include "ev/host/host_wiring.h"

namespace bz::host {
namespace {

TEST(UploadFolder, PathAttacksAreRefused) {
  const auto check = program_file_channel_tools().validate_drive_path;
  ASSERT_TRUE(check);
  const std::string refused[] = {
      "",
      "C:",
      "..\\..\\etc",
      "../../etc",
      "/etc",
      "etc",
      "C:etc",
      "C:\\tmp\\..\\etc",
      "C:/tmp/../../etc",
      "C:\\tmp\\.\\x",
      "C:\\tmp\\..",
      "C:\\tmp\\a:b",
      std::string("C:\\tmp\0\\etc", 11),
      "D:\\tmp",
      "\\\\sunucu\\paylasim",
      "C:\\" + std::string(3000, 'a'),
  };
  for (const auto& path : refused) {
    EXPECT_FALSE(check(path)) << "accepted: " << path;
  }
}

TEST(UploadFolder, AValidPathIsShownWithBackslashesAndUsedOnThisComputer) {
  const auto check = program_file_channel_tools().validate_drive_path;
  const auto folder = check("C:/tmp/gelen kutusu");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->shown, "C:\\tmp\\gelen kutusu");
  EXPECT_EQ(folder->local, std::filesystem::path("/tmp/gelen kutusu"));
}

}  // namespace
}  // namespace bz::host
