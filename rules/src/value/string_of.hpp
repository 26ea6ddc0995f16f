// The text of a scalar as the host's String() gives it, shared by the fold and lineage rules.
#pragma once

#include "morvid/rules/val.hpp"

namespace morvid {

// null -> "null"; booleans -> "true"/"false"; numbers as the host formats them; a String is
// copied. Undefined, Arrays and Objects all give "undefined": the host only converts scalars
// here, and treats anything else as absent.
Units string_of(const JsVal& v);

}  // namespace morvid
