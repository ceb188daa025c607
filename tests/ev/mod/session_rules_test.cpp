#include "ev/mod/session_rules.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>

#include <future>
#include <limits>
#include <memory>

#include "ev/mod/peer_slots.h"
#include "ev/mod/support_session.h"
#include "ortak/runtime.h"
#include "run_to_end.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;

TEST(SessionLimits, EachSpanStillWaitsAndOnlyMoreThanItEnds) {
  const Instant t0{};
  struct Row {
    bool (*passed)(Instant, Instant);
    Duration limit;
  };
  const Row rows[] = {
      {approval_timed_out, 30s}, {arrival_timed_out, 60s}, {offer_wait_timed_out, 60s}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(row.limit).count());
    EXPECT_FALSE(row.passed(t0, t0));
    EXPECT_FALSE(row.passed(t0, t0 + row.limit - 1ns));
    EXPECT_FALSE(row.passed(t0, t0 + row.limit)) << "exactly the limit still waits";
    EXPECT_TRUE(row.passed(t0, t0 + row.limit + 1ns));
  }
}

TEST(SessionReplies, SignedIntegerOrZero) {
  const Json reply = Json::parse(R"({"a":12,"b":-5,"c":12.5,"d":"12","e":null,
      "f":9223372036854775807,"g":9223372036854775808,"h":-9223372036854775808,"i":12.0})");
  EXPECT_EQ(json_int64_or_zero(reply, "a"), 12);
  EXPECT_EQ(json_int64_or_zero(reply, "b"), -5);
  EXPECT_EQ(json_int64_or_zero(reply, "c"), 0);
  EXPECT_EQ(json_int64_or_zero(reply, "d"), 0);
  EXPECT_EQ(json_int64_or_zero(reply, "e"), 0);
  EXPECT_EQ(json_int64_or_zero(reply, "f"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(json_int64_or_zero(reply, "g"), 0);
  EXPECT_EQ(json_int64_or_zero(reply, "h"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(json_int64_or_zero(reply, "i"), 0);
  EXPECT_EQ(json_int64_or_zero(reply, "missing"), 0);
  EXPECT_EQ(json_int64_or_zero(Json::array({1}), "a"), 0);
}

TEST(SessionReplies, OffersInArrayOrderTheLastWinsAndSonIsTheHighest) {
  const Json reply = Json::parse(R"({"iletiler":[
      {"no":4,"ileti":{"tur":"offer","aciklama":{"sdp":"4"}}},
      {"no":7,"ileti":{"tur":"offer","aciklama":{"sdp":"7"}}},
      {"no":5,"ileti":{"tur":"offer","aciklama":{"sdp":"5"}}},
      {"no":6,"ileti":{"tur":"Offer","aciklama":{"sdp":"6"}}},
      {"no":3,"ileti":{"tur":"candidate","aciklama":{}}}]})");
  const WaitingMessages read = read_waiting_messages(reply, {});
  EXPECT_EQ(read.last_message_no, 7);
  EXPECT_EQ(read.offer, Json({{"sdp", "5"}}));
}

TEST(SessionReplies, MalformedMessagesArePassedOver) {
  const WaitingMessages before{.last_message_no = 3, .offer = Json("earlier")};
  EXPECT_EQ(read_waiting_messages(Json::parse(R"({"iletiler":{"no":9}})"), before).last_message_no,
            3);
  EXPECT_EQ(read_waiting_messages(Json::array(), before).offer, Json("earlier"));
  const WaitingMessages read = read_waiting_messages(Json::parse(R"({"iletiler":[
      "x", 5, {"no":"8"}, {"no":2.5,"ileti":{"tur":"offer"}}, {"no":1,"ileti":"offer"},
      {"ileti":{"tur":7,"aciklama":1}}]})"),
                                                     before);
  EXPECT_EQ(read.last_message_no, 3) << "numbers that are no integers count as 0";
  EXPECT_EQ(read.offer, Json(nullptr)) << "an offer without \"aciklama\" is taken as null";
}

TEST(LockAfterSession, Rule) {
  struct Row {
    bool device;
    std::uint8_t mode;
    bool locked_at_start;
    bool locks;
  };
  const Row rows[] = {
      {true, LOCK_AUTOMATIC, true, true}, {true, LOCK_AUTOMATIC, false, false},
      {true, LOCK_ALWAYS, false, true},   {true, LOCK_ALWAYS, true, true},
      {true, LOCK_NEVER, true, false},    {true, LOCK_NEVER, false, false},
      {false, LOCK_ALWAYS, true, false},  {false, LOCK_AUTOMATIC, true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(lock_after_session_applies(row.device, row.mode, row.locked_at_start), row.locks)
        << row.device << ' ' << int(row.mode) << ' ' << row.locked_at_start;
  }
}

std::optional<Json> wait_for_offer(std::shared_ptr<SupportSession> session,
                                   std::shared_ptr<PendingOfferSlot> offers,
                                   std::shared_ptr<EndReasonSlot> end_reason) {
  return bz::testing::run_to_end(
      runtime().executor(),
      wait_result_slot(std::move(session), std::move(offers), std::move(end_reason)),
      std::chrono::seconds(20));
}

TEST(WaitResultSlot, OfferWinsOtherwiseStopEndReasonOrSixtySecondsEndIt) {
  set_program_clock(std::make_shared<ScaledClock>(1000));
  auto session = std::make_shared<SupportSession>(SessionOptions{});
  auto offers = std::make_shared<PendingOfferSlot>();
  auto end_reason = std::make_shared<EndReasonSlot>();

  // Nothing arrives: 60 s pass (60 ms here).
  EXPECT_EQ(wait_for_offer(session, offers, end_reason), std::nullopt);

  *end_reason->lock() = "Bağlantı süresi doldu.";
  EXPECT_EQ(wait_for_offer(session, offers, end_reason), std::nullopt);

  session->stop_requested = 1;
  *offers->lock() = Json{{"sdp", "yeni"}};
  EXPECT_EQ(wait_for_offer(session, offers, end_reason), Json({{"sdp", "yeni"}}));
  EXPECT_EQ(*offers->lock(), std::nullopt) << "the offer is taken out of the slot";
  *end_reason->lock() = std::nullopt;
  EXPECT_EQ(wait_for_offer(session, offers, end_reason), std::nullopt);
}

}  // namespace
}  // namespace bz::mod
