#include "ortak/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace bz::utf8 {
namespace {

TEST(Utf8, SanitizeReplacesEachInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"ğüşİ", "ğüşİ"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},  // cut sequence at the end
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},  // one replacement for the maximal subpart
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate half
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize(c.in), c.out) << c.in;
    EXPECT_TRUE(is_valid(sanitize(c.in)));
  }
  EXPECT_FALSE(is_valid("a\xFF"));
}

TEST(Utf8, CountsAndCutsCharactersNotBytes) {
  std::string turkish;
  for (int i = 0; i < 2001; ++i) turkish += "ş";
  EXPECT_EQ(count_chars(turkish), 2001u);
  EXPECT_EQ(cut_chars(turkish, 2000).size(), 4000u);
  EXPECT_EQ(count_chars(cut_chars(turkish, 2000)), 2000u);
  EXPECT_EQ(cut_chars("ab", 5), "ab");
  EXPECT_EQ(cut_chars("a😀b", 2), "a😀");
  EXPECT_EQ(count_chars("a😀b"), 3u);
  EXPECT_EQ(count_chars(""), 0u);
}

TEST(Utf8, StripsControlCharactersButTabs) {
  using namespace std::string_literals;
  EXPECT_EQ(strip_control_chars("a\x01" "b\x1F\x7F\r\nc\0d"s), "abcd");
  EXPECT_EQ(strip_control_chars("\tsekme\t"), "\tsekme\t");
  // C1: U+0080, NEL U+0085, U+009F go; U+00A0 (no-break space) and later characters stay.
  EXPECT_EQ(strip_control_chars("x\u0080\u0085\u009F\u00A0ş😀"), "x\u00A0ş😀");
  // A lone C2 lead byte or a bare continuation byte is no control character.
  EXPECT_EQ(strip_control_chars("\xC2 \x85"), "\xC2 \x85");
  EXPECT_EQ(strip_control_chars(std::string(2000, '\x01')), "");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("  merhaba \t\n"), "merhaba");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80söz\xE2\x80\xA8"),
            "söz");  // NBSP, ideographic, LS
  EXPECT_EQ(trim_white_space(" a b "), "a b");
  EXPECT_EQ(trim_white_space(" \xE2\x80\x8B "),
            "\xE2\x80\x8B");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space(" \t "), "");
}

}  // namespace
}  // namespace bz::utf8
