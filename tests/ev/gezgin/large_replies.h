#pragma once
// The explorer's large replies as the technician's webrtcbin receives them: the three replies the
// WebRTC tests ask for (a listing of 3,000 entries, a command's output cut at 256 KiB, 40 KB of
// NUL bytes — six bytes each once escaped) and a strict reader that joins a reply sent in pieces
// the way the page does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "../dosya/webrtc_pair.h"
#include "ev/gezgin/wire_path.h"
#include "ev/kanal/whole_message.h"
#include "ortak/json.h"

namespace bz::gezgin::testing {

// One reply, read strictly: a text that is no header is the reply; a header is followed by binary
// messages only, none larger than a piece, which join to exactly the size it announces and hold
// the reply whose id the header names. `fault` says what arrived instead.
struct ReceivedReply {
  std::string text;
  std::string fault;
  std::vector<std::size_t> messages;  // the sizes of the messages it came in

  bool in_pieces() const { return messages.size() > 1; }
};

inline ReceivedReply read_reply(bz::testing::WebrtcPair& pair) {
  using namespace std::chrono_literals;
  ReceivedReply r;
  auto m = pair.next(60s);
  if (!m) return {"", "nothing arrived", {}};
  r.messages.push_back(m->data.size());
  if (!m->text) {
    r.fault = "a binary message of " + std::to_string(m->data.size()) + " bytes where a reply began";
    return r;
  }
  const Json first = Json::parse(m->data, nullptr, false);
  if (!first.is_object() || first.value("t", "") != "parcali") {
    r.text = std::move(m->data);
    return r;
  }
  const std::size_t size = first.value("boyut", std::size_t{0});
  while (r.text.size() < size) {
    auto piece = pair.next(60s);
    if (!piece) {
      r.fault = "the pieces stopped at " + std::to_string(r.text.size()) + " of " +
                std::to_string(size) + " bytes";
      return r;
    }
    r.messages.push_back(piece->data.size());
    if (piece->text) {
      r.fault = "a text of " + std::to_string(piece->data.size()) + " bytes after " +
                std::to_string(r.text.size()) + " of " + std::to_string(size) + " bytes";
      return r;
    }
    if (piece->data.size() > kanal::PIECE_BYTES) {
      r.fault = "a piece of " + std::to_string(piece->data.size()) + " bytes";
      return r;
    }
    r.text += piece->data;
  }
  if (r.text.size() != size) {
    r.fault = "pieces of " + std::to_string(r.text.size()) + " bytes where " +
              std::to_string(size) + " were announced";
    return r;
  }
  const Json whole = Json::parse(r.text, nullptr, false);
  if (!first.contains("id") || !whole.is_object() || first.at("id") != whole.value("id", Json())) {
    r.fault = "the header does not name the reply's id";
  }
  return r;
}

struct LargeAsk {
  const char* name;
  std::string request;
};

inline std::vector<LargeAsk> large_asks(const std::filesystem::path& many) {
  return {
      {"3000-entry listing", dump_json(Json{{"t", "liste"}, {"id", "l"}, {"yol", *to_wire_path(many)}})},
      {"256 KiB command output",
       R"({"t":"komut","id":"a","komut":"head -c 300000 /dev/zero | tr '\\000' a"})"},
      {"40 KB of NUL bytes", R"({"t":"komut","id":"n","komut":"head -c 40960 /dev/zero"})"},
  };
}

// What the reply to `ask` (0, 1, 2 of large_asks) must hold.
inline void expect_large_reply(std::size_t ask, const Json& reply) {
  if (ask == 0) {
    EXPECT_EQ(reply.value("t", ""), "liste");
    EXPECT_EQ(reply.value("id", ""), "l");
    EXPECT_EQ(reply.at("ogeler").size(), 3000u);
  } else if (ask == 1) {
    EXPECT_EQ(reply.value("id", ""), "a");
    EXPECT_EQ(reply.value("cikti", ""), std::string(262144, 'a'));
    EXPECT_EQ(reply.value("kesildi", false), true);
  } else {
    EXPECT_EQ(reply.value("id", ""), "n");
    EXPECT_EQ(reply.value("cikti", ""), std::string(40960, '\0'));
    EXPECT_EQ(reply.value("kod", -1), 0);
  }
}

}  // namespace bz::gezgin::testing
