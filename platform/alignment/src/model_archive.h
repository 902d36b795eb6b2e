// A minimal reader of ustar archives: finds a regular-file member by name.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace zorv::alignment {

struct TarMember {
  uint64_t offset = 0;  // where the member's bytes start in the archive
  uint64_t size = 0;
};

// Looks for `name` among the archive's members. False when the archive is
// malformed, truncated or lacks the member.
bool findTarMember(std::istream &in, uint64_t archiveSize, const std::string &name, TarMember &out);

}  // namespace zorv::alignment
