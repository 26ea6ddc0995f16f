// The version-hold machines.
#include "review/holds.hpp"

#include <string_view>
#include <utility>

#include "dispatch/machine.hpp"
#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "saving/changelog.hpp"
#include "saving/new_version.hpp"
#include "saving/versions.hpp"
#include "value/js.hpp"
#include "value/val_ops.hpp"

namespace morvid {

namespace {

using machine_ends::failed;

// Where the draft goes: the tip, its content hash and the draft's new id; or a failed end.
struct Start {
  // Undefined marks success; on a failure the other three stay default, and callers test only this
  // field before reading them.
  JsVal failed;  // Undefined when the start succeeded
  JsVal tip, sha, id;
};

// Asks the opening requests shared by both holds in a fixed order. The first answer that fails
// ends the hold with its reason, so no later request is asked.
Start hold_start(Io& io) {
  Start s;
  if (!is_string_eq(io.ask("tip-find"), "found")) return {failed("no-tip"), {}, {}, {}};
  s.tip = io.ask("tip-resolve");
  if (!s.tip.is_object() || !is_valid_id(get(s.tip, sop::kId)) ||
      !is_valid_id(get(s.tip, sop::kLineageId)))
    return {failed("tip"), {}, {}, {}};
  if (is_true(get(s.tip, sop::kPendingPublish))) return {failed("tip-unpublished"), {}, {}, {}};
  if (!is_string_eq(io.ask("tip-hydrate"), "ok")) return {failed("tip-cloud"), {}, {}, {}};
  s.sha = io.ask("tip-sha");
  // The hash must be a non-empty String; set_parent turns it into parent_content_sha256.
  if (!is_nonempty_string(s.sha)) return {failed("tip-unreadable"), {}, {}, {}};
  if (!is_string_eq(io.ask("held-dir"), "ok")) return {failed("held-dir"), {}, {}, {}};
  s.id = io.ask("mint-id");
  // A minted id that is not an identifier diverges rather than ending failed.
  if (!is_valid_id(s.id)) diverge();
  if (is_true(io.ask("is-link", s.id))) return {failed("link-name"), {}, {}, {}};
  return s;
}

// Sends the fields in the one seal-held request; any answer but "ok" ends failed("seal") with
// nothing more asked. After a seal, record-folder and owner-name are still asked, their answers
// unread, and the end is held with the minted id.
JsVal hold_finish(JsVal fields, const JsVal& id, Io& io) {
  // Sent as the host stores it: fields copied from a tip that lacks them are left out.
  if (!is_string_eq(io.ask("seal-held", json_shaped(std::move(fields))), "ok"))
    return failed("seal");
  io.ask("record-folder", JsVal::ascii("tip"));
  io.ask("owner-name");
  return obj({{"end", JsVal::ascii("held")}, {"id", id}});
}

// Copies each key of made_from's record into fields, so the parent hash comes from the tip while
// the parent time comes from source.
void set_parent(JsVal& fields, const JsVal& sha, const JsVal& source) {
  JsVal parent = made_from(sha, source);
  for (Entry& e : parent.as_object()) set_key(fields, to_utf8(e.key), std::move(e.value));
}

}  // namespace

JsVal made_from(const JsVal& tip_sha, const JsVal& source) {
  const JsVal& updated = get(source, sop::kUpdatedAt);
  return obj({{"parent_content_sha256", tip_sha},
              {sop::kParentUpdatedAt, updated.is_string() ? updated : JsVal::null()}});
}

// Checks the whole input before hold_start, so a bad input ends with no request in the trace.
// Example: origin "restore", kind "revert" and no valid restoredFrom ends failed("restored-from").
JsVal hold_version(const JsVal& input, Io& io) {
  JsVal origin = get(input, "origin");
  if (origin.is_undefined() || origin.is_null()) origin = JsVal::ascii("existing");
  const bool restore = is_string_eq(origin, "restore");
  const bool scratch = is_string_eq(origin, "scratch");
  if (!restore && !scratch && !is_string_eq(origin, "existing")) return failed("origin");
  // kind "revert" is accepted only when restoring.
  const JsVal& kind = get(input, "kind");
  if (!is_string_eq(kind, "incremental") && !is_string_eq(kind, "replacement") &&
      !(restore && is_string_eq(kind, "revert")))
    return failed("kind");
  const JsVal& restored_from = get(input, "restoredFrom");
  if (restore && !is_valid_id(restored_from)) return failed("restored-from");
  const JsVal& now = get(input, "now");
  if (!now.is_string()) return failed("now");

  Start s = hold_start(io);
  if (!s.failed.is_undefined()) return s.failed;

  JsVal prior;
  if (restore) {
    // Restoring asks three more requests; the prior read must be an Object whose id is the
    // requested one and whose lineage id equals the tip's, else prior-unverified.
    if (!is_string_eq(io.ask("prior-resolve", restored_from), "ok")) return failed("prior-unsafe");
    if (!is_string_eq(io.ask("prior-hydrate"), "ok")) return failed("prior-unavailable");
    prior = io.ask("prior-read");
    if (!prior.is_object() || !strict_eq(get(prior, sop::kId), restored_from) ||
        !strict_eq(get(prior, sop::kLineageId), get(s.tip, sop::kLineageId)))
      return failed("prior-unverified");
  }

  // The new number comes from the tip's version and the kind; a failure diverges.
  Result<Units> label = bump_version(get(s.tip, sop::kVersion), kind);
  if (!label.ok()) diverge();
  const JsVal number = JsVal::string(std::move(label).value());

  const JsVal change = restore ? JsVal::string(revert_change_text(prior))
                               : chosen_change_text(get(input, "changeText"), origin, number);
  const JsVal& author = get(input, "author");
  JsVal fields = new_version_fields(
      {s.tip, s.id, change, number, kind, now, author, get(input, "offsets")}, io);

  // Set after new_version_fields, so the sealed fields carry the tip's lineage and the parent
  // record under these keys.
  set_key(fields, sop::kLineageId, get(s.tip, sop::kLineageId));
  set_parent(fields, s.sha, s.tip);
  set_author_and_blank_body(fields, author, scratch);
  if (restore) {
    set_key(fields, sop::kTitle, get(s.tip, sop::kTitle));
    set_key(fields, sop::kRestoredFrom, restored_from);
  }
  return hold_finish(std::move(fields), s.id, io);
}

// Checks no input: the hold_start requests come first, then a minimal field set marks the draft as
// an edit of source with version_pending false.
JsVal hold_edit(const JsVal& input, Io& io) {
  Start s = hold_start(io);
  if (!s.failed.is_undefined()) return s.failed;
  const JsVal& opened = get(input, "opened");
  // opened counts only as an Object with a valid id; anything else falls back to the tip.
  const JsVal& source = opened.is_object() && is_valid_id(get(opened, sop::kId)) ? opened : s.tip;
  JsVal fields = obj({{sop::kId, s.id},
                      {sop::kLineageId, get(s.tip, sop::kLineageId)},
                      {sop::kEditOf, get(source, sop::kId)},
                      {sop::kVersionPending, JsVal::boolean(false)}});
  set_parent(fields, s.sha, source);
  return hold_finish(std::move(fields), s.id, io);
}

// A failed end keeps only its end key, dropping why; every other end passes through unchanged.
JsVal hold_replay_end(JsVal end) {
  if (is_string_eq(get(end, "end"), "failed")) return obj({{"end", JsVal::ascii("failed")}});
  return end;
}

}  // namespace morvid
