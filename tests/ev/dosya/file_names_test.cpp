#include "ev/dosya/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "ortak/utf8.h"

namespace bz::dosya {
namespace {

struct NameCase {
  std::string given;
  std::string expected;
};

TEST(FileNames, PeerNamesBecomeOnePlainSafeName) {
  const NameCase cases[] = {
      {"rapor.pdf", "rapor.pdf"},
      {"../../x.txt", "x.txt"},
      {"..\\..\\Windows\\x.txt", "x.txt"},
      {"/etc/passwd", "passwd"},
      {"a<b>|c.txt", "a_b__c.txt"},
      {"s:o\"r?u*.txt", "s_o_r_u_.txt"},
      {"rapor. . .", "rapor"},
      {"\u00a0 boşluk.txt \u3000", "boşluk.txt"},
      {"sekme\t", "sekme_"},
      {"CON", "dosya_CON"},
      {"con.txt", "dosya_con.txt"},
      {"com1.txt", "dosya_com1.txt"},
      {"LPT9", "dosya_LPT9"},
      {"COM10.txt", "COM10.txt"},
      {".gizli", "dosya_.gizli"},
      {".bashrc", "dosya_.bashrc"},
      {"..", "dosya_"},
      {".", "dosya_"},
      {"klasor\\", "dosya_"},
      {"klasor/", "dosya_"},
      {"", "dosya_"},
      {std::string("a\0b.txt", 7), "a_b.txt"},
      {"satır\nsonu\r.txt", "satır_sonu_.txt"},
      {"sil\x7f\xc2\x85.txt", "sil__.txt"},
      {"bozuk\xff.txt", "bozuk\xef\xbf\xbd.txt"},
      // Never the name of a partial file.
      {"rapor.pdf.brisundal-indiriliyor", "rapor.pdf_brisundal-indiriliyor"},
      {".brisundal-indiriliyor. ", "dosya__brisundal-indiriliyor"},
      {"rapor.brisundal-indiriliyor.pdf", "rapor.brisundal-indiriliyor.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.given), c.expected) << "given: " << c.given;
  }
}

TEST(FileNames, LongNamesAreCutToCharactersAndToTheByteLimitAtACharacterBoundary) {
  EXPECT_EQ(sanitize_file_name(std::string(200, 'a')), std::string(150, 'a'));
  // 100 four-byte characters: within 150 characters but 400 bytes.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xf0\x9f\x93\x84";
  const std::string cut = sanitize_file_name(wide);
  EXPECT_LE(cut.size(), MAX_NAME_BYTES);
  EXPECT_GT(cut.size(), MAX_NAME_BYTES - 4);
  EXPECT_TRUE(utf8::is_valid(cut));
  // Two-byte characters with a cut that would fall inside one.
  std::string turkish;
  for (int i = 0; i < 149; ++i) turkish += "ş";
  const std::string cut_turkish = sanitize_file_name(turkish);
  EXPECT_EQ(cut_turkish.size(), MAX_NAME_BYTES - MAX_NAME_BYTES % 2);
  EXPECT_TRUE(utf8::is_valid(cut_turkish));
  // The longest numbered name with the partial suffix fits the 255-byte limit.
  EXPECT_LE(numbered_name(cut, MAX_NAME_NUMBER).size() + PART_SUFFIX.size(), 255u);
  // A cut that leaves a dot at the end loses it.
  std::string dotted;
  for (int i = 0; i < 112; ++i) dotted += "ş";
  EXPECT_EQ(sanitize_file_name(dotted + "x.bcd"), dotted + "x");
}

TEST(FileNames, NumberedNamesGoBeforeTheLastExtension) {
  EXPECT_EQ(numbered_name("rapor.pdf", 2), "rapor (2).pdf");
  EXPECT_EQ(numbered_name("arsiv.tar.gz", 2), "arsiv.tar (2).gz");
  EXPECT_EQ(numbered_name("OKUBENI", 2), "OKUBENI (2)");
  EXPECT_EQ(numbered_name(".gizli", 3), ".gizli (3)");
  EXPECT_EQ(numbered_name("a.b", 9999), "a (9999).b");
}

}  // namespace
}  // namespace bz::dosya
