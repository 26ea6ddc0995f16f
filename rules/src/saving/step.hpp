// One step of a version as the changelog rules see it, read from the host's compact step object.
#pragma once

#include <optional>
#include <vector>

#include "morvid/rules/codes.hpp"
#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Keys of the host's step object: "o", "id", "ins", "not", "cap", "insC", "notC", "num", "img".
// A key whose value has another type than expected counts as absent.
struct Step {
  bool counts = false;           // "o" is true; a step that does not count is treated as empty
  Units id;                      // "id"; empty means no id
  Units ins, notes, cap;         // texts compared between versions
  Units ins_shown, notes_shown;  // "insC", "notC": texts shown in the anchor text
  std::optional<double> num;     // "num": a Number, or "NaN" / "Infinity" / "-Infinity"
  bool img = false;              // "img" is true
};

// Reads one step. An element that is not an Object (an Array included) is error "bad-step".
Result<Step> step_of(const JsVal& v);
// The same, moving the texts out of `v` instead of copying them.
Result<Step> step_of(JsVal&& v);
// A step list: error "bad-steps" unless an Array, "bad-step" for an element step_of cannot
// read. The texts are moved out of `v`.
Result<std::vector<Step>> steps_of(JsVal v);

}  // namespace morvid
