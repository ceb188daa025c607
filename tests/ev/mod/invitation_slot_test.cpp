#include "ev/mod/invitation_slot.h"

#include <gtest/gtest.h>

#include <string>

namespace bz::mod {
namespace {

const std::string CODE = "Ab3_-Ab3_-Ab3_-Z";  // 16 key characters
const std::string NEWER = "zzzzzzzzzzzzzzz9";

TEST(PendingInviteCodeTest, ReplaceAndTakeIfEqual) {
  PendingInviteCode slot;
  EXPECT_FALSE(slot.has());
  slot.replace(CODE);
  slot.replace(NEWER);
  EXPECT_EQ(slot.get(), NEWER);
  // A session that tried the older code must not remove the newer one.
  EXPECT_FALSE(slot.take_if_equal(CODE));
  EXPECT_EQ(slot.get(), NEWER);
  EXPECT_TRUE(slot.take_if_equal(NEWER));
  EXPECT_FALSE(slot.has());
  EXPECT_FALSE(slot.take_if_equal(NEWER));
}

}  // namespace
}  // namespace bz::mod
