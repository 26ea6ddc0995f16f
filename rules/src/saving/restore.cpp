// The restore and delete-prior machines.
#include "saving/restore.hpp"

#include <string_view>
#include <utility>

#include "dispatch/machine.hpp"
#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "saving/changelog.hpp"
#include "saving/versions.hpp"
#include "value/js.hpp"

namespace morvid {

namespace {

using machine_ends::is_ok;
using machine_ends::is_error;
using machine_ends::failed;
using machine_ends::threw;

// A refusal from bump_version diverges instead of ending the machine with a failed end, so an
// unbumpable version never reaches "apply".
JsVal bumped(const JsVal& version, const JsVal& kind) {
  Result<Units> next = bump_version(version, kind);
  if (!next.ok()) diverge();
  return JsVal::string(std::move(next).value());
}

// The reason a "writable" answer other than ok gives.
std::string_view unwritable_reason(const JsVal& answer) {
  // Only these three answers pass through as the reason. Any other answer, including a non-String,
  // ends as "unwritable"; for example "busy" ends failed("busy").
  for (std::string_view why : {"gone", "read-only", "busy"})
    if (is_string_eq(answer, why)) return why;
  return "unwritable";
}

}  // namespace

// The returned value is the input's own "kind" value, so "advance" and "apply" receive exactly
// what the caller sent; a missing or unknown kind becomes "revert".
JsVal kind_of(const JsVal& input) {
  const JsVal& kind = get(input, "kind");
  for (std::string_view known : {"incremental", "replacement", "revert"})
    if (is_string_eq(kind, known)) return kind;
  return JsVal::ascii("revert");
}

// A whitespace-only label counts as absent, so the version is then derived from the baseline or
// the new tip.
std::optional<Units> given_label(const JsVal& input) {
  const Units* label = get(input, "label").if_string();
  if (!label) return std::nullopt;
  const UnitsView trimmed = trim(*label);
  if (trimmed.empty()) return std::nullopt;
  return Units(trimmed);
}

JsVal restore(const JsVal& input, Io& io) {
  const JsVal& tip = get(input, "tip");
  const JsVal& tip_id = get(tip, sop::kId);
  if (!is_valid_id(tip_id)) return failed("no-id");
  const JsVal& lineage = get(tip, sop::kLineageId);
  if (!is_valid_id(lineage)) return failed("no-lineage");
  const JsVal& version_id = get(input, "versionId");
  // This check comes before the validity check; because tip_id has already passed is_valid_id, an
  // equal versionId is valid too.
  if (strict_eq(version_id, tip_id)) return failed("already-current");
  if (!is_valid_id(version_id)) return failed("invalid-id");

  // Resolve, hydrate and read are asked in this order, and each must succeed before the next is
  // asked.
  if (!is_ok(io.ask("prior-resolve", version_id))) return failed("prior-unsafe");
  if (!is_ok(io.ask("prior-hydrate", version_id))) return failed("prior-unavailable");
  JsVal prior = io.ask("prior-read", version_id);
  const JsVal& prior_id = get(prior, sop::kId);
  // The answer must name exactly the requested id within the tip's lineage; any other document, or
  // a falsy answer, ends "prior-unverified".
  if (!truthy(prior) || !is_valid_id(prior_id) || !strict_eq(prior_id, version_id) ||
      !strict_eq(get(prior, sop::kLineageId), lineage))
    return failed("prior-unverified");

  JsVal writable = io.ask("writable");
  if (!is_ok(writable)) return failed(unwritable_reason(writable));

  const JsVal kind = kind_of(input);
  JsVal advanced = io.ask("advance", kind);
  if (is_error(advanced)) return threw("advance");
  // An error answer ends "threw", while a falsy answer or one without a valid "id" ends "failed",
  // so the host can tell a throw from a refusal.
  if (!truthy(advanced) || !is_valid_id(get(advanced, "id"))) return failed("advance");
  const JsVal new_id = get(advanced, "id");

  JsVal new_tip = io.ask("advanced-read");
  if (is_error(new_tip)) return threw("advanced-read");
  if (!truthy(new_tip)) return failed("no-manifest");

  const JsVal& new_parent = get(new_tip, sop::kParentVersionId);
  // A baseline is asked for only when the new tip has a valid parent id; otherwise it is Null, and
  // the version falls through to the new tip's own.
  JsVal baseline = is_valid_id(new_parent) ? io.ask("baseline", new_parent) : JsVal::null();

  JsVal change = JsVal::string(revert_change_text(prior));

  // Precedence is the trimmed label, then the baseline's version bumped by kind, then the new
  // tip's truthy version, then a bump of its falsy version. For example, a label of "  2.0 " gives
  // "2.0".
  JsVal version;
  if (std::optional<Units> label = given_label(input))
    version = JsVal::string(std::move(*label));
  else if (truthy(baseline))
    version = bumped(get(baseline, sop::kVersion), kind);
  else if (truthy(get(new_tip, sop::kVersion)))
    version = get(new_tip, sop::kVersion);
  else
    version = bumped(get(new_tip, sop::kVersion), kind);

  // Only an error answer matters here; any other answer to "prior-history" is ignored.
  if (truthy(baseline) && is_error(io.ask("prior-history"))) return threw("prior-history");

  if (!is_ok(io.ask("apply", obj({{"version", version}, {"kind", kind}, {"change", change}})))) {
    // An undo is asked only when "advance" reported true for "advanced" and "undo-read" names the
    // new id, so an unrelated entry is not undone. The undo's answer is ignored, and the end is
    // "apply" either way.
    if (is_true(get(advanced, "advanced"))) {
      JsVal undo = io.ask("undo-read");
      if (!is_error(undo) && strict_eq(undo, new_id)) io.ask("undo");
    }
    return failed("apply");
  }

  bool consumed = false;
  // A prior without a valid parent id is the genesis version; it is never consumed, so "consumed"
  // stays false.
  const bool genesis = !is_valid_id(get(prior, sop::kParentVersionId));
  if (!genesis) {
    JsVal readable = io.ask("consume-read");
    if (is_error(readable)) return threw("consume-read");
    // "consumed" is true only when both "consume-read" and "consume" answer ok; a non-ok
    // "consume-read" skips "consume".
    if (is_ok(readable)) consumed = is_ok(io.ask("consume", version_id));
  }
  return obj({{"end", JsVal::ascii("restored")},
              {"id", new_id},
              {"version", std::move(version)},
              {"change", std::move(change)},
              {"consumed", JsVal::boolean(consumed)},
              {"genesis", JsVal::boolean(genesis)}});
}

JsVal delete_prior(const JsVal& input, Io& io) {
  const JsVal& version_id = get(input, "versionId");
  if (!is_valid_id(version_id)) return failed("invalid-id");
  if (strict_eq(version_id, get(input, "tipId"))) return failed("current");

  JsVal lineage = io.ask("lineage");
  if (is_error(lineage)) return threw("lineage");
  const JsVal& target = get(lineage, "target");
  // A non-Object answer, or one without a truthy "target", means the version no longer exists.
  if (!lineage.is_object() || !truthy(target)) return failed("gone");
  // The host's own view of the current version is checked again, because the input's "tipId" alone
  // may be stale.
  if (truthy(get(target, "isTip")) || strict_eq(get(lineage, "current"), version_id))
    return failed("current");

  Array relinked;
  // Children are relinked in order, and the first refusal stops the machine. Only children that
  // succeeded are collected, and a missing or non-Array "children" relinks nothing.
  if (const Array* children = get(lineage, "children").if_array()) {
    for (const JsVal& child : *children) {
      if (!is_ok(io.ask("relink", child))) return failed("relink");
      relinked.push_back(child);
    }
  }

  if (!is_ok(io.ask("resolve"))) return failed("unsafe");
  // A true "bin" asks "bin"; any other value asks "unlink".
  if (!is_ok(io.ask(is_true(get(input, "bin")) ? "bin" : "unlink"))) return failed("remove");

  // The answer is ignored, even an error, so the deletion is reported even if this final ask
  // fails.
  io.ask("tip-history");
  return obj({{"end", JsVal::ascii("deleted")},
              {"deleted", version_id},
              {"relinked", JsVal::array(std::move(relinked))}});
}

}  // namespace morvid
