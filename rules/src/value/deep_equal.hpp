// One walk for the host's deep equalities over values. They differ only in how two Numbers
// compare and in whether an object entry that holds Undefined counts as an entry.
#pragma once

#include "morvid/rules/val.hpp"

namespace morvid {

enum class NumberEquality {
  Ieee,     // `===`: NaN differs from itself, -0 equals +0
  NanSame,  // as Ieee, but NaN equals NaN (values that went through the host's own comparison)
  Bits,     // the same 64 bits: NaN payloads and the sign of zero tell apart
};

enum class UndefinedEntries {
  Kept,    // an entry holding Undefined is an entry like any other; entries match in order
  Absent,  // an entry holding Undefined is as if missing, and entries match in any order (how
           // an object looks after a round trip through JSON text)
};

struct Equality {
  NumberEquality numbers;
  UndefinedEntries undefined_entries;
};

// Whether a and b have the same tags, texts, elements in order, and entries with the same keys,
// comparing Numbers and object entries as `how` says.
bool deep_equal(const JsVal& a, const JsVal& b, Equality how) noexcept;

}  // namespace morvid
