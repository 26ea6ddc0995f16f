// The fields of a new version as both the commit machine and the version hold make them: the
// change text, one request for the prior history, versioned_fields over the tip, and the author
// and blank body of a version begun from scratch.
#pragma once

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// What a new version is made of; each member refers to a value the caller holds.
struct NewVersion {
  const JsVal& tip;      // the tip manifest the version follows
  const JsVal& id;       // the new version's id
  const JsVal& change;   // its changelog text
  const JsVal& label;    // its version label
  const JsVal& kind;     // "incremental", "replacement" or "revert"
  const JsVal& now;      // creation and update time
  const JsVal& author;   // modified by
  const JsVal& offsets;  // local-day offsets
};

// The given change text trimmed when it is a non-blank String, else
// version_commit_change_text(origin, label).
JsVal chosen_change_text(const JsVal& given, const JsVal& origin, const JsVal& label);

// Asks "prior-history", then returns versioned_fields of the new version. A refusal of
// versioned_fields diverges.
JsVal new_version_fields(const NewVersion& v, Io& io);

// Sets "author" when the author is truthy and, for a version begun from scratch, empty "steps"
// and "original_frames".
void set_author_and_blank_body(JsVal& fields, const JsVal& author, bool scratch);

}  // namespace morvid
