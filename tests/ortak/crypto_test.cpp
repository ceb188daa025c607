#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "ortak/base64.h"
#include "ortak/random_bytes.h"
#include "ortak/sha256.h"
#include "scratch_folder.h"

namespace bz {
namespace {

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.in), c.hex) << c.in.size();
}

TEST(Sha256, PiecesOfAnySizeGiveTheWholeDigestAndFinishStartsOver) {
  std::mt19937 random(7);
  std::string data(200000, '\0');
  for (auto& c : data) c = static_cast<char>(random());
  const std::string whole = sha256_hex(data);

  Sha256 hash;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = std::min<std::size_t>(random() % 70000, data.size() - at);
    hash.update(std::string_view(data).substr(at, n));  // empty pieces included
    at += n;
  }
  EXPECT_EQ(hash.finish_hex(), whole);
  hash.update(std::string_view("abc"));
  EXPECT_EQ(hash.finish_hex(), sha256_hex("abc"));
}

TEST(Sha256, AgreesWithSha256sumOnARealFile) {
  const testing::ScratchFolder folder;
  const auto file = folder / "data.bin";
  std::string data(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(11);
  for (auto& c : data) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));

  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[200] = {};
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  ASSERT_EQ(::pclose(pipe), 0);

  Sha256 hash;
  std::ifstream in(file, std::ios::binary);
  std::string chunk(65536, '\0');
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    hash.update(std::string_view(chunk).substr(0, static_cast<std::size_t>(in.gcount())));
  }
  EXPECT_EQ(hash.finish_hex(), std::string(line).substr(0, 64));
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::mt19937 random(3);
  for (std::size_t length = 0; length < 300; ++length) {
    std::string bytes(length, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes) << length;
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalSpelling) {
  using namespace std::string_view_literals;
  const std::string_view bad[] = {
      "Zg"sv,           // no padding
      "Zg="sv,          // short padding
      "Zg==="sv,        // too much padding
      "Z==="sv,         // three pad characters
      "===="sv,         // padding only
      "Zh=="sv,         // unused low bits set ("f" is "Zg==")
      "Zm9="sv,         // unused low bits set ("fo" is "Zm8=")
      "Zg==Zg=="sv,     // padding in the middle
      "Z=g="sv,         // padding between data
      "Zm9\n"sv,        // line break
      "Zm v"sv,         // blank
      " Zm9"sv,         // leading blank
      "Zm9v-_=="sv,     // URL-safe alphabet
      "Zm9v*A=="sv,     // outside any alphabet
      "Zm\0v"sv,        // NUL
      "\xc3\xa7Zm"sv,   // non-ASCII
  };
  for (const auto text : bad) EXPECT_FALSE(base64_decode(text).has_value()) << text;
}

TEST(RandomBytes, GivesTheAskedCountAndDiffersBetweenCalls) {
  EXPECT_TRUE(random_bytes(0).empty());
  const auto a = random_bytes(32);
  const auto b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  const std::string hex = random_hex(8);
  EXPECT_EQ(hex.size(), 16u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace bz
