#pragma once
// Text limits count Unicode scalar values ("characters"), not bytes or UTF-16 units.

#include <cstddef>
#include <string>
#include <string_view>

namespace bz::utf8 {

// Replaces every invalid UTF-8 sequence by U+FFFD (one per maximal invalid subpart).
std::string sanitize(std::string_view text);

bool is_valid(std::string_view text);

// Number of characters; an invalid byte counts as one.
std::size_t count_chars(std::string_view text);

// The first max_chars characters (the whole text when it is shorter); never splits a sequence.
std::string_view cut_chars(std::string_view text, std::size_t max_chars);

// Removes the control characters U+0000 to U+001F, U+007F and U+0080 to U+009F, except the tab.
// Bytes of invalid sequences are left as they are.
std::string strip_control_chars(std::string_view text);

// Removes Unicode White_Space from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace bz::utf8
