#include "ortak/powershell_script.h"

#include <gtest/gtest.h>

#include "ortak/base64.h"

namespace bz {
namespace {

TEST(PowershellScript, Utf16LittleEndianWithoutMarkAsBase64) {
  struct Case {
    std::string script, utf16le;
  } cases[] = {
      {"", ""},
      {"a", std::string("a\0", 2)},
      {"Get-Date", std::string("G\0e\0t\0-\0D\0a\0t\0e\0", 16)},
      {"\xC4\x9F", std::string("\x1F\x01", 2)},                 // U+011F
      {"\xE2\x82\xAC", std::string("\xAC\x20", 2)},             // U+20AC
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // U+1F600 as a surrogate pair
      {"a\xFF", std::string("a\0\xFD\xFF", 4)},                 // invalid byte: U+FFFD
      {"x\ny", std::string("x\0\n\0y\0", 6)},
  };
  for (const auto& c : cases) {
    const std::string encoded = encode_powershell_script(c.script);
    EXPECT_EQ(base64_decode(encoded), c.utf16le) << c.script;
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
  }
  EXPECT_EQ(encode_powershell_script("dir"), "ZABpAHIA");
}

TEST(PowershellScript, ArgumentsAndCommandLine) {
  const auto args = powershell_arguments("dir");
  EXPECT_EQ(args, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                            "Bypass", "-EncodedCommand", "ZABpAHIA"}));
  EXPECT_EQ(powershell_command_line("dir"),
            "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand "
            "ZABpAHIA");
}

}  // namespace
}  // namespace bz
