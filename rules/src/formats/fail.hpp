// How a format reader refuses its input: bytes or text it cannot read are malformed, so the
// refusal is always an error, never a skip. Every reader refuses through this one spelling.
#pragma once

#include "morvid/rules/result.hpp"

namespace morvid {

// Refusal::error of a code constant from codes.hpp; a skip-only code does not compile here.
template <class Code>
Refusal fail(const Code& code) {
  return Refusal::error(code);
}

}  // namespace morvid
