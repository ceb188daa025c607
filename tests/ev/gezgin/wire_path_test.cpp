// The checks on the technician's paths and names, and the one mapping of wire paths to this
// computer's paths.

#include "ev/gezgin/wire_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bz::gezgin {
namespace {

TEST(ValidateDrivePath, AcceptsAndNormalisesOrRejects) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"c:/Users/x", "c:\\Users\\x"},
      {"C:\\", "C:\\"},
      {"C:\\\\name", "C:\\\\name"},  // doubled separator after the drive
      {"C:\\Windows\\", "C:\\Windows\\"},
      {"C:\\a\\..\\b", std::nullopt},
      {"C:\\a\\.", std::nullopt},
      {"C:\\..", std::nullopt},
      {"C:/a/../../etc", std::nullopt},
      {"C:\\a:b", std::nullopt},
      {"C:\\a\\D:\\b", std::nullopt},
      {"C:", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"CC:\\x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"1:\\x", std::nullopt},
      {std::string("C:\\a\0b", 6), std::nullopt},
      {"C:\\" + std::string(1998, 'a'), std::nullopt},  // 2000 bytes is the limit
      {"C:\\" + std::string(1997, 'a'), "C:\\" + std::string(1997, 'a')},
      {"C:\\..a\\b..", "C:\\..a\\b.."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate_drive_path(c.text), c.expected) << c.text;
  }
}

TEST(ValidateNewName, RefusesWithOneTextForEveryReason) {
  EXPECT_EQ(INVALID_NAME_TEXT.size(), 62u);
  const std::string refused[] = {
      "",
      "   ",
      ".",
      "..",
      "a ",
      "a.",
      "con.txt",
      "LPT1",
      "com0",
      "Nul",
      "a\\b",
      "a/b",
      "a:b",
      "a*b",
      "a?b",
      "a\"b",
      "a<b",
      "a>b",
      "a|b",
      "a\x01"
      "b",
      "a\nb",
      std::string(201, 'x'),
  };
  for (const std::string& name : refused) {
    const Result<std::string> r = validate_new_name(name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), INVALID_NAME_TEXT);
  }
  const std::pair<std::string, std::string> accepted[] = {
      {"  \t rapor.txt", "rapor.txt"},
      {"\u00a0\u3000Ad", "Ad"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"ş" + std::string(199, 'x'), "ş" + std::string(199, 'x')},  // 200 characters
      {".gizli", ".gizli"},
  };
  for (const auto& [name, kept] : accepted) {
    const Result<std::string> r = validate_new_name(name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(*r, kept);
  }
}

TEST(WirePath, ParentsNamesAndJoins) {
  EXPECT_EQ(wire_parent("C:\\"), std::nullopt);
  EXPECT_EQ(wire_parent("C:\\\\"), std::nullopt);
  EXPECT_EQ(wire_parent("C:\\Windows\\"), "C:\\");
  EXPECT_EQ(wire_parent("C:\\Windows"), "C:\\");
  EXPECT_EQ(wire_parent("C:\\a\\b\\c"), "C:\\a\\b");
  EXPECT_EQ(wire_file_name("C:\\a\\b\\"), "b");
  EXPECT_EQ(wire_file_name("C:\\"), std::nullopt);
  EXPECT_EQ(wire_join("C:\\", "a"), "C:\\a");
  EXPECT_EQ(wire_join("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(after_drive_prefix("C:\\x"), "\\x");
}

TEST(WirePath, DriveCIsTheRootOfThisComputer) {
  EXPECT_EQ(to_local_path("C:\\"), std::filesystem::path("/"));
  EXPECT_EQ(to_local_path("c:\\home\\\\ayse\\"), std::filesystem::path("/home/ayse"));
  EXPECT_EQ(to_local_path("D:\\home"), std::nullopt);
  EXPECT_EQ(to_wire_path("/"), "C:\\");
  EXPECT_EQ(to_wire_path("/home/ayse/Masaüstü"), "C:\\home\\ayse\\Masaüstü");
  EXPECT_EQ(to_wire_path("/tmp/a\\b"), std::nullopt);
  EXPECT_EQ(to_wire_path("relative"), std::nullopt);
  EXPECT_EQ(to_wire_path("/tmp/\xff"), std::nullopt);
}

}  // namespace
}  // namespace bz::gezgin
