// Release signatures made by Debian's minisign tool against our verifier, and the manifest rules.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "ev/guncelle/minisign.h"
#include "ev/guncelle/update_install.h"
#include "ev/guncelle/update_offer.h"
#include "minisign_tool.h"
#include "ortak/base64.h"

namespace {

using namespace bz::guncelle;
using bz::testing::MinisignKeyPair;
using bz::testing::read_file;
using bz::testing::ScratchFolder;
using bz::testing::write_file;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the updater decides for one signed file: read the signature for `version`, then check it
// over `data`.
std::string verdict(const std::string& key_line, const std::string& signature_file,
                    const std::string& version, const std::string& data) {
  auto release = read_release_signature(key_line, bz::base64_encode(signature_file), version);
  if (!release) return release.error();
  auto verified = verify_release(*release, bytes_of(data));
  return verified ? "ok" : verified.error();
}

TEST(ReleaseSignature, MinisignSignaturesAreCheckedCase_by_case) {
  ScratchFolder scratch;
  const MinisignKeyPair publisher(scratch / "yayinci");
  const MinisignKeyPair stranger(scratch / "yabanci");
  const std::string build = std::string(5000, '\x7f') + "ELF yeni yapı 0.8.22";
  // The published name carries the version; minisign writes it into the trusted comment.
  const auto file = scratch / "BrisundalZuza_x86_64-0.8.22.bin";
  write_file(file, build);

  const std::string good = publisher.sign(file);
  ASSERT_NE(good.find("file:BrisundalZuza_x86_64-0.8.22.bin"), std::string::npos) << good;
  const std::string legacy = publisher.sign(file, {"-l"});
  const std::string other_version =
      publisher.sign(file, {"-t", "timestamp:1\tfile:BrisundalZuza_x86_64-0.8.23.bin\thashed"});
  const std::string label_only = publisher.sign(file, {"-t", expected_file_label("0.8.22")});
  const std::string by_stranger = stranger.sign(file);
  // Someone moves a valid signature of another version to this one by editing its comment.
  std::string edited_comment = other_version;
  edited_comment.replace(edited_comment.find("0.8.23"), 6, "0.8.22");
  std::string tampered = build;
  tampered[100] ^= 0x01;

  struct Case {
    const char* name;
    std::string key, signature, version, data, expected;
  };
  const Case cases[] = {
      {"signed by the publisher (comment with other fields)", publisher.public_line, good, "0.8.22",
       build, "ok"},
      {"comment that is only the label", publisher.public_line, label_only, "0.8.22", build, "ok"},
      {"one byte of the file changed", publisher.public_line, good, "0.8.22", tampered,
       std::string(TEXT_SIGNATURE_FAILED)},
      {"file cut short", publisher.public_line, good, "0.8.22", build.substr(0, 4000),
       std::string(TEXT_SIGNATURE_FAILED)},
      {"signed with another key", publisher.public_line, by_stranger, "0.8.22", build,
       std::string(TEXT_SIGNATURE_FAILED)},
      {"checked with another key", stranger.public_line, good, "0.8.22", build,
       std::string(TEXT_SIGNATURE_FAILED)},
      {"trusted comment names another version", publisher.public_line, other_version, "0.8.22",
       build, std::string(TEXT_OTHER_VERSION)},
      {"offered as another version", publisher.public_line, good, "0.8.23", build,
       std::string(TEXT_OTHER_VERSION)},
      {"trusted comment edited after signing", publisher.public_line, edited_comment, "0.8.22",
       build, std::string(TEXT_SIGNATURE_FAILED)},
      {"legacy signature over the whole file", publisher.public_line, legacy, "0.8.22", build,
       std::string(TEXT_SIGNATURE_FAILED)},
      {"signature file of three lines", publisher.public_line,
       good.substr(0, good.rfind('\n', good.size() - 2) + 1), "0.8.22", build,
       std::string(TEXT_SIGNATURE_UNREADABLE)},
      {"signature line not Base64", publisher.public_line,
       "untrusted comment: x\n!!!!\ntrusted comment: file:BrisundalZuza_x86_64-0.8.22.bin\nAAAA\n",
       "0.8.22", build, std::string(TEXT_SIGNATURE_UNREADABLE)},
      {"key line damaged", publisher.public_line.substr(0, 40), good, "0.8.22", build,
       std::string(TEXT_KEY_UNREADABLE)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verdict(c.key, c.signature, c.version, c.data), c.expected) << c.name;

  // Windows line ends in the signature file change nothing.
  std::string crlf;
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(verdict(publisher.public_line, crlf, "0.8.22", build), "ok");
  // A signature of the Base64 text that is not Base64 at all.
  EXPECT_EQ(read_release_signature(publisher.public_line, "imza yok", "0.8.22").error(),
            TEXT_SIGNATURE_UNREADABLE);
}

TEST(UpdateManifest, VersionsAndAddressesAreReadByTheRules) {
  const VersionTriple running{0, 8, 21};
  const std::string origin = "https://127.0.0.1";
  const std::string url = origin + "/indir/BrisundalZuza_x86_64-0.8.22.bin";
  struct Case {
    bz::Json manifest;
    std::string expected;  // "yok" nothing to do, "var" an offer, else the failure text
  };
  const Case cases[] = {
      {{{"version", "0.8.21"}, {"url", url}}, "yok"},
      {{{"version", "0.8.021"}, {"url", url}}, "yok"},
      {{{"version", "0.8.20"}, {"url", "https://baska.example/indir/x"}}, "yok"},
      {{{"version", "0.8.22"}, {"url", url}, {"signature", "c2ln"}}, "var"},
      {{{"version", "0.9.0"}, {"url", url}}, "var"},
      {{{"version", "1.0.0"}, {"url", url}}, "var"},
      {{{"version", "0.8"}, {"url", url}}, std::string(TEXT_BAD_VERSION)},
      {{{"version", "0.8.22.1"}, {"url", url}}, std::string(TEXT_BAD_VERSION)},
      {{{"version", "0.8.2a"}, {"url", url}}, std::string(TEXT_BAD_VERSION)},
      {{{"version", "0.8.12345"}, {"url", url}}, std::string(TEXT_BAD_VERSION)},
      {{{"version", "0..22"}, {"url", url}}, std::string(TEXT_BAD_VERSION)},
      {{{"version", 22}, {"url", url}}, std::string(TEXT_BAD_VERSION)},
      {bz::Json::array(), std::string(TEXT_BAD_VERSION)},
      {{{"version", "0.8.22"}, {"url", "https://baska.example/indir/x.bin"}},
       std::string(TEXT_BAD_URL)},
      {{{"version", "0.8.22"}, {"url", origin + "/api/x.bin"}}, std::string(TEXT_BAD_URL)},
      {{{"version", "0.8.22"}, {"url", "https://127.0.0.1.baska.example/indir/x"}},
       std::string(TEXT_BAD_URL)},
      {{{"version", "0.8.22"}}, std::string(TEXT_BAD_URL)},
  };
  for (const Case& c : cases) {
    const auto read = read_update_manifest(c.manifest, running, origin);
    const std::string got = !read ? read.error() : *read ? "var" : "yok";
    EXPECT_EQ(got, c.expected) << c.manifest.dump();
  }
  const auto offer = read_update_manifest({{"version", "0.8.22"}, {"url", url}, {"signature", 5}},
                                          running, origin);
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->signature, "");  // not a text: read as the empty text
  EXPECT_EQ(parse_version3("7"), (VersionTriple{7, 0, 0}));
  EXPECT_EQ(parse_version3("1.x.3"), (VersionTriple{1, 0, 3}));
}

}  // namespace
