// Pieces of the exact JSON text (write_exact_json) for writers that make such text without
// building a value first.
#pragma once

#include "morvid/rules/val.hpp"

namespace morvid {

// Appends the quoted text of `s` as write_exact_json writes a String; false when `s` holds an
// unpaired surrogate (such a String has no exact JSON text), with `out` then unspecified.
bool write_exact_text(UnitsView s, Units& out);

}  // namespace morvid
