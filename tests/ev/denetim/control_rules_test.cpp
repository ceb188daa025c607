// The control channel's pure rules: sorting payloads by their raw start, the bitrate rule and the
// reading of message fields.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ev/cekirdek/bitrate_band.h"
#include "ev/denetim/bitrate_rule.h"
#include "ev/denetim/control_classify.h"
#include "ev/denetim/control_fields.h"
#include "ev/kanal/control_session.h"

namespace bz::denetim {
namespace {

using K = ControlKind;
using namespace std::string_literals;

TEST(ControlClassify, Table) {
  struct Case {
    std::string payload;
    K open;           // clipboard and input on
    K clipboard_off;  // clipboard switched off
    K input_off;      // input switched off
  };
  const std::vector<Case> cases = {
      {"ping:", K::PING, K::PING, K::PING},
      {"ping:12345", K::PING, K::PING, K::PING},
      {"ping", K::INPUT, K::INPUT, K::DROPPED},  // shorter than any prefix
      {"", K::INPUT, K::INPUT, K::DROPPED},
      {R"({"t":"kalite","kayip":0.1})", K::QUALITY, K::QUALITY, K::QUALITY},
      // A blank after the colon is no control message.
      {R"({"t": "kalite","kayip":0.5})", K::INPUT, K::INPUT, K::DROPPED},
      {R"({ "t":"kip"})", K::INPUT, K::INPUT, K::DROPPED},
      {R"({"t":"kip","k":"kalite"})", K::PICTURE_MODE, K::PICTURE_MODE, K::PICTURE_MODE},
      {R"({"t":"ekran","i":1})", K::SCREEN, K::SCREEN, K::SCREEN},
      {R"({"t":"sohbet","m":"x"})", K::CHAT, K::CHAT, K::CHAT},
      {R"({"t":"pano","m":"x"})", K::CLIPBOARD, K::DROPPED, K::CLIPBOARD},
      {R"({"t":"pano_dosya_koy","adlar":[]})", K::CLIPBOARD_FILES, K::DROPPED, K::CLIPBOARD_FILES},
      // Starts like the clipboard family but is neither message: an input event unless gated.
      {R"({"t":"pano_dosya"})", K::INPUT, K::DROPPED, K::DROPPED},
      {R"({"t":"ses","acik":false})", K::AUDIO, K::AUDIO, K::AUDIO},
      {R"({"t":"sesX"})", K::INPUT, K::INPUT, K::DROPPED},
      {R"({"t":"yeniden"})", K::RESTART, K::RESTART, K::RESTART},
      {R"({"t":"ciz","id":1})", K::DRAWING, K::DRAWING, K::DRAWING},
      {R"({"t":"ciz_sil"})", K::DRAWING, K::DRAWING, K::DRAWING},
      {R"({"t":"cizgi"})", K::DRAWING, K::DRAWING, K::DRAWING},
      {R"({"t":"mikrofon","acik":true})", K::MICROPHONE, K::MICROPHONE, K::MICROPHONE},
      {R"({"t":"kayit"})", K::RECORDING, K::RECORDING, K::RECORDING},
      {R"({"t":"karart","acik":true})", K::BLANKING, K::BLANKING, K::BLANKING},
      {R"({"t":"bitince_kilit","mod":"her"})", K::LOCK_AFTER_SESSION, K::LOCK_AFTER_SESSION,
       K::LOCK_AFTER_SESSION},
      // Refused inside its handler, with a reply, when input is off.
      {R"({"t":"kilitle"})", K::LOCK, K::LOCK, K::LOCK},
      {R"({"t": "kilitle"})", K::INPUT, K::INPUT, K::DROPPED},
      {R"({"t":"sas"})", K::SECURE_ATTENTION, K::SECURE_ATTENTION, K::DROPPED},
      {R"({"t":"fare","x":0.5,"y":0.5})", K::INPUT, K::INPUT, K::DROPPED},
      {R"({"t":"tus","k":30,"d":true})", K::INPUT, K::INPUT, K::DROPPED},
      // Raw bytes: whatever follows a known start does not matter, valid UTF-8 or not.
      {"{\"t\":\"kip\"\xff\xfe"s, K::PICTURE_MODE, K::PICTURE_MODE, K::PICTURE_MODE},
      {"\xff\xfe\x00ping:"s, K::INPUT, K::INPUT, K::DROPPED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_control_payload(c.payload, false, false), c.open) << c.payload;
    EXPECT_EQ(classify_control_payload(c.payload, true, false), c.clipboard_off) << c.payload;
    EXPECT_EQ(classify_control_payload(c.payload, false, true), c.input_off) << c.payload;
  }
}

TEST(BitrateRule, LossTable) {
  using cekirdek::bitrate_band;
  struct Case {
    std::uint32_t current;
    double loss;
    cekirdek::BitrateBand band;
    std::uint32_t expected;
  };
  const auto hd = bitrate_band(0, 1280, 720);  // [1,000,000, 4,147,200]
  const Case cases[] = {
      {3'000'000, 0.03, hd, 2'100'000},  // × 0.7
      {3'000'000, 0.02, hd, 3'000'000},  // both thresholds keep the target
      {3'000'000, 0.005, hd, 3'000'000},
      {3'000'000, 0.01, hd, 3'000'000},
      // 3,000,000 × 1.15 is 3,449,999.9999999995 in double: truncated, not rounded.
      {3'000'000, 0.001, hd, 3'449'999},
      {2'000'000, 0.0, hd, 2'300'000},  // no loss reported counts as 0
      {4'000'000, 0.0, hd, 4'147'200},  // raised beyond the band: its top
      {1'200'000, 0.5, hd, 1'000'000},  // lowered below the band: its bottom
      {UINT32_MAX, 0.0, bitrate_band(0, 4000, 3000), 16'000'000},  // 32-bit range, then band
      {3'000'000, -1.0, hd, 3'449'999},
      // "kalite" mode: 1920×1080 gives [4,665,600, 13,996,800].
      {4'000'000, 0.03, bitrate_band(2, 1920, 1080), 4'665'600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitrate_after_loss(c.current, c.loss, c.band), c.expected)
        << c.current << " at loss " << c.loss;
  }
}

TEST(BitrateRule, BandComesFromTheCapturedArea) {
  baglanti::SharedCaptureArea area;
  *area.lock() = baglanti::CaptureArea{.left = -1920, .top = 0, .width = 1920, .height = 1080};
  EXPECT_EQ(band_for_area(area, cekirdek::PICTURE_SPEED),
            (cekirdek::BitrateBand{1'000'000, 4'665'600}));
  *area.lock() = baglanti::CaptureArea{.left = 0, .top = 0, .width = 640, .height = 480};
  EXPECT_EQ(band_for_area(area, cekirdek::PICTURE_QUALITY),
            (cekirdek::BitrateBand{1'000'000, 3'000'000}));
  // An all-screens box whose pixel count times 450 leaves 32 bits.
  *area.lock() = baglanti::CaptureArea{.left = 0, .top = 0, .width = 7680, .height = 4320};
  EXPECT_EQ(band_for_area(area, cekirdek::PICTURE_BALANCED),
            (cekirdek::BitrateBand{1'000'000, 16'000'000}));
}

Json parse(std::string_view text) { return Json::parse(text); }

TEST(ControlFields, ScreenChoice) {
  struct Case {
    const char* message;
    std::optional<std::uint64_t> screen;
  };
  const Case cases[] = {
      {R"({"i":0})", 0},
      {R"({"i":15})", 15},
      {R"({"i":1000})", 1000},
      {R"({"i":16})", std::nullopt},
      {R"({"i":999})", std::nullopt},
      {R"({"i":1001})", std::nullopt},
      {R"({"i":-1})", std::nullopt},
      {R"({"i":2.0})", std::nullopt},
      {R"({"i":1e1})", std::nullopt},
      {R"({"i":"3"})", std::nullopt},
      {R"({"i":true})", std::nullopt},
      {R"({"i":18446744073709551615})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(screen_field(parse(c.message)), c.screen) << c.message;
}

TEST(ControlFields, SwitchesAndModes) {
  struct Case {
    const char* message;
    bool audio;        // "ses": missing or not a boolean is on
    bool switched_on;  // "mikrofon", "kayit", "karart": only true is on
    std::uint8_t picture_mode;
    double loss;
  };
  const Case cases[] = {
      {R"({})", true, false, 0, 0.0},
      {R"({"acik":true,"k":"hiz","kayip":0.25})", true, true, 1, 0.25},
      {R"({"acik":false,"k":"kalite","kayip":1})", false, false, 2, 1.0},
      {R"({"acik":0,"k":"Kalite","kayip":"0.5"})", true, false, 0, 0.0},
      {R"({"acik":1,"k":"dengeli","kayip":null})", true, false, 0, 0.0},
      {R"({"acik":"true","k":2})", true, false, 0, 0.0},
      {R"(null)", true, false, 0, 0.0},  // an unparseable payload is read as null
  };
  for (const Case& c : cases) {
    const Json m = parse(c.message);
    EXPECT_EQ(audio_field(m), c.audio) << c.message;
    EXPECT_EQ(switched_on_field(m), c.switched_on) << c.message;
    EXPECT_EQ(picture_mode_field(m), c.picture_mode) << c.message;
    EXPECT_EQ(loss_field(m), c.loss) << c.message;
  }
}

TEST(ControlFields, LockModes) {
  EXPECT_EQ(parse_lock_mode("otomatik"), kanal::LOCK_AUTOMATIC);
  EXPECT_EQ(parse_lock_mode("her"), kanal::LOCK_ALWAYS);
  EXPECT_EQ(parse_lock_mode("yok"), kanal::LOCK_NEVER);
  EXPECT_EQ(parse_lock_mode("Her"), std::nullopt);
  EXPECT_EQ(parse_lock_mode("her "), std::nullopt);
  EXPECT_EQ(parse_lock_mode(std::nullopt), std::nullopt);
  EXPECT_EQ(lock_mode_field(parse(R"({"mod":"yok"})")), kanal::LOCK_NEVER);
  EXPECT_EQ(lock_mode_field(parse(R"({"mod":1})")), std::nullopt);
  EXPECT_EQ(lock_mode_field(parse(R"({})")), std::nullopt);
}

TEST(ControlFields, TextsAndFileNames) {
  EXPECT_EQ(text_field(parse(R"({"m":" merhaba "})")), " merhaba ");
  EXPECT_EQ(text_field(parse(R"({"m":5})")), std::nullopt);
  EXPECT_EQ(file_names_field(parse(R"({"adlar":["a.txt",1,null,"b.pdf"]})")),
            (std::vector<std::string>{"a.txt", "b.pdf"}));
  EXPECT_TRUE(file_names_field(parse(R"({"adlar":"a.txt"})")).empty());
  EXPECT_TRUE(file_names_field(Json()).empty());
  // At most 100 names; skipped elements do not count.
  Json many = {{"adlar", Json::array()}};
  for (int i = 0; i < 150; ++i) {
    many["adlar"].push_back(i);
    many["adlar"].push_back("f" + std::to_string(i));
  }
  const auto names = file_names_field(many);
  ASSERT_EQ(names.size(), MAX_CLIPBOARD_FILE_NAMES);
  EXPECT_EQ(names.front(), "f0");
  EXPECT_EQ(names.back(), "f99");
}

}  // namespace
}  // namespace bz::denetim
