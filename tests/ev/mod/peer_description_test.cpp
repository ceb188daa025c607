// Reading the technician's session description before the WebRTC stack sees it.

#include "ev/mod/peer_description.h"

#include <gtest/gtest.h>

#include <string>

namespace bz::mod {
namespace {

TEST(SessionDescription, OnlyAnObjectWithTypeAndANonEmptySdpTextIsADescription) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    Json value;
    bool taken;
  };
  const Case cases[] = {
      {"offer", {{"type", "offer"}, {"sdp", "v=0\r\n"}}, true},
      {"other members are ignored", {{"type", "offer"}, {"sdp", "v=0"}, {"x", 1}}, true},
      {"blank SDP is still text", {{"type", "offer"}, {"sdp", " "}}, true},
      {"empty SDP", {{"type", "offer"}, {"sdp", ""}}, false},
      {"NUL first", {{"type", "offer"}, {"sdp", "\0v=0"s}}, false},
      {"NUL inside", {{"type", "offer"}, {"sdp", "v=0\r\n\0m=video"s}}, false},
      {"no sdp", {{"type", "offer"}}, false},
      {"no type", {{"sdp", "v=0"}}, false},
      {"sdp not text", {{"type", "offer"}, {"sdp", 5}}, false},
      {"type not text", {{"type", nullptr}, {"sdp", "v=0"}}, false},
      {"null", nullptr, false},
      {"text", "v=0", false},
      {"array", Json::array({"offer", "v=0"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_session_description(c.value);
    ASSERT_EQ(read.has_value(), c.taken);
    if (read) {
      EXPECT_EQ(read->type, c.value["type"].get<std::string>());
      EXPECT_EQ(read->sdp, c.value["sdp"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace bz::mod
