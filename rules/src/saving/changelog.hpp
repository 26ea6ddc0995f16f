// Change texts between two versions of an SOP: the step alignment, the counts behind the
// one-line change sentence, the detailed old/new anchor text, and the display-number arithmetic.
//
// Everything here is pure and deterministic; inputs are already-read step lists (step.hpp), so
// no operation fails except bump_version on an Array or Object version value.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"
#include "saving/step.hpp"

namespace morvid {

// A step reduced to what the comparison needs, with its position in its list (from 0).
struct NormStep {
  Units text;    // ins, notes, caption joined by line feeds, white space collapsed, trimmed,
                 // lower-cased; empty for a step that does not count
  UnitsView id;  // empty when none; views the Step it was made from
  std::size_t pos = 0;
  double number = 0;  // "num" when the step counts and it is finite, else pos + 1
};

NormStep norm(const Step& s, std::size_t pos);

// Alignment of an old list A with a new list B. Indices refer to `olds` / `news`.
struct StepDiff {
  std::vector<NormStep> olds, news;
  std::vector<std::size_t> added;                           // unmatched new steps, in order
  std::vector<std::size_t> removed;                         // unmatched old steps, in order
  std::vector<std::pair<std::size_t, std::size_t>> edited;  // id matches whose texts differ
  std::size_t matched = 0;                                  // id matches plus text matches
  bool reordered = false;
};

// Matches by id first (the first occurrence of an id in B wins), then by equal text, first
// unmatched in order. Linear in the number of steps (hashing), plus the text lengths.
StepDiff diff_steps(const std::vector<Step>& a, const std::vector<Step>& b);

// The diff with removed and added steps sorted by number and paired into replacements when an
// added step lies within 1 of a removed one.
struct ChangeSet {
  std::vector<std::pair<std::size_t, std::size_t>> replaced;  // (old index, new index)
  std::vector<std::size_t> removed;                           // old indices
  std::vector<std::size_t> added;                             // new indices
  std::vector<std::pair<std::size_t, std::size_t>> edited;
  std::size_t total = 0;  // the new count
  bool reordered = false;
};

// O(n log n): each removed step finds its closest untaken added step through ordered groups of
// equal numbers rather than a scan of all added steps.
ChangeSet build_change_set(const StepDiff& d);

// The lower-case clauses of a change set: replaced, edited, added, removed, reordered.
std::vector<Units> step_clauses(const StepDiff& d, const ChangeSet& c);

// Clauses joined by "; ", the first letter raised, ended with "."; the fallback when none.
Units sentence(const std::vector<Units>& clauses, std::string_view fallback);

// "Edited step 3; added a step (step 5)." or "Revised the document.".
Units build_revision_change_text(const std::vector<Step>& a, const std::vector<Step>& b);

// Title and overview texts of the structural changelog rules; absent when not a String.
struct TitleOpts {
  std::optional<Units> old_title, new_title, old_overview, new_overview;
};
// "oldTitle", "newTitle", "oldOverview", "newOverview" of an options argument.
TitleOpts title_opts(const JsVal& o);

// Whether the options rename the document / change the overview: the new text is present, not
// empty after trimming, and differs after trimming from the trimmed old text.
bool title_changed(const TitleOpts& o);
bool overview_changed(const TitleOpts& o);

// "Renamed the document; edited step 3; updated the overview." or "Updated the document.".
Units describe(const std::vector<Step>& a, const std::vector<Step>& b, const TitleOpts& o);

// { change, stats: { added, edited, deleted, reordered, unchanged, oldCount, newCount,
// titleChanged, overviewChanged } }
JsVal generate_structural_changelog(const std::vector<Step>& a, const std::vector<Step>& b,
                                    const TitleOpts& o);

// The shown text of the step at `pos`: "insC" (collapsed, trimmed, at most 600 units), then
// " (note: " notes ")" when "notC" (likewise, at most 400 units) is not empty. Empty when `pos`
// lies outside the list.
Units orig_text(const std::vector<Step>& steps, std::size_t pos);

// One block per replaced, edited, added and removed step, joined by line feeds; the reorder
// block when nothing else changed but the order; empty when nothing changed.
Units render_change_anchor_text(const std::vector<Step>& a, const std::vector<Step>& b);

// The step counts and has a non-blank text or an image.
bool step_has_real_content(const Step& s);

// False for an empty or all-empty list; otherwise whether the diff against the parent shows any
// addition, removal, edit or reorder.
bool has_diverged_from_parent(const std::vector<Step>& parent, const std::vector<Step>& steps);

// Major and minor of a display number: leading white space, digits "." digits, the rest
// ignored; 1.0 when the text has no such start.
struct MajorMinor {
  double major = 1;
  double minor = 0;
};
MajorMinor parse_major_minor(UnitsView text);

// The next display number from a text: "replacement" raises the major ("2.3" to "3.0"), any
// other kind the minor ("2.3" to "2.4").
Units bump_version_text(UnitsView current, bool replacement);

// bump_version over host values: a String as it is, a Number as its JavaScript text, a Bool as
// "true"/"false", Undefined or Null as empty; an Array or Object refuses with "version-object".
// The kind is a replacement exactly when it is the String "replacement".
Result<Units> bump_version(const JsVal& current, const JsVal& kind);

}  // namespace morvid
