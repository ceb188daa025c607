#pragma once
// Moving a file to a name within one folder without replacing what stands there.

#include <string>

namespace bz {

// Moves `from` to `to` in the folder `dir`; fails (-1, errno EEXIST) when `to` exists, and then
// leaves both as they are. On a file system without such a move a new link stands in, so for a
// moment the file has both names.
int rename_no_replace(int dir, const std::string& from, const std::string& to);

}  // namespace bz
