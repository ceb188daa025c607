#pragma once
// The order of a folder listing and the case rule of renames, both on Unicode's full lower-case
// mapping (the final-sigma rule included).

#include <cstdint>
#include <string>
#include <string_view>

namespace bz::gezgin {

// `ExplorerEntry`: one item of a folder listing.
struct ExplorerEntry {
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;      // bytes; 0 for a folder
  std::uint64_t modified = 0;  // whole seconds since 1970-01-01 UTC; 0 for earlier times

  bool operator==(const ExplorerEntry&) const = default;
};

// The text lower-cased by the full Unicode rules (root locale); invalid UTF-8 is first replaced.
std::string lower_case(std::string_view text);

// Whether a comes before b: folders before files, then the lower-cased names compared as UTF-8
// bytes (a prefix first). Equal keys are left to a stable sort.
bool explorer_entry_order(const ExplorerEntry& a, const ExplorerEntry& b);

}  // namespace bz::gezgin
