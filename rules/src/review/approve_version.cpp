// The version-approval machine.
#include "review/approve_version.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "documents/ident.hpp"
#include "morvid/rules/codes.hpp"
#include "review/approve.hpp"
#include "value/val_ops.hpp"

namespace morvid {

namespace {

using machine_ends::ended;
using machine_ends::failed;
using machine_ends::is_ok;

bool is_found(const JsVal& answer) {
  return is_string_eq(answer, "found");
}

// A step that either failed with a reason or went through.
struct Step {
  std::string_view why;  // empty on success
  bool ok() const { return why.empty(); }
};

// `live`: locates the tip. On success `tip` is the tip document.
Step live(JsVal& tip, Io& io) {
  if (!is_found(io.ask("tip-find"))) return {"no-tip"};
  tip = io.ask("tip-resolve");
  if (!tip.is_object()) return {"tip"};
  if (!is_ok(io.ask("tip-hydrate"))) return {"tip-cloud"};
  return {};
}

// A proposal lies in its lineage's folder under its own id; a held draft under its own id, or
// in a sync-conflict copy of that file.
bool is_its_own_file(const JsVal& draft, VersionSource source) {
  if (!draft.is_object()) return false;
  const bool own_stem = strict_eq(get(draft, "stem"), get(draft, sop::kId));
  if (source == VersionSource::Proposal)
    return own_stem && strict_eq(get(draft, "dir"), get(draft, sop::kLineageId));
  return own_stem || is_true(get(draft, "syncCopy"));
}

bool saw_this_draft(const JsVal& draft, const std::optional<Units>& expected) {
  const Units* at = get(draft, sop::kUpdatedAt).if_string();
  return at && expected && *at == *expected;
}

JsVal stamp_edit_args() {
  Array keep, drop;
  for (std::string_view k : kStampEditKeep) keep.push_back(JsVal::ascii(k));
  for (std::string_view k : kStampEditDrop) drop.push_back(JsVal::ascii(k));
  return obj({{"keep", JsVal::array(std::move(keep))}, {"drop", JsVal::array(std::move(drop))}});
}

// The old tip kept aside (archived, or backed up for an edit), the copy stamped and put in the
// tip's place.
Step publish(VersionSource source, Io& io) {
  if (source == VersionSource::Edit) {
    if (!is_ok(io.ask("backup"))) return {"backup"};
    if (!is_ok(io.ask("stamp-edit", stamp_edit_args()))) return {"publish"};
  } else {
    if (!is_ok(io.ask("archive"))) return {"archive"};
    if (!is_ok(io.ask("stamp"))) return {"publish"};
  }
  if (!is_ok(io.ask("replace"))) return {"publish"};
  return {};
}

struct Replaced {
  Step step;
  bool edited = false;
};

// The checks of the draft copy against what the approver saw and against the tip, then the
// publication.
Replaced check_and_publish(const VersionApprovalInput& in, const JsVal& tip, const JsVal& draft,
                           Io& io) {
  if (!is_its_own_file(draft, in.source)) return {{"mismatch"}};
  if (!saw_this_draft(draft, in.expect_updated_at)) return {{"changed"}};
  if (std::string_view why = publishable(draft, tip, in.source); !why.empty()) return {{why}};
  const JsVal fresh = io.ask("tip-now");
  if (!fresh.is_object() || !strict_eq(get(fresh, sop::kId), get(tip, sop::kId)) ||
      !strict_eq(get(fresh, sop::kLineageId), get(tip, sop::kLineageId)))
    return {{"tip-moved"}};
  const bool edited = parent_was_edited(draft, fresh, get(fresh, "sha"));
  return {publish(in.source, io), edited};
}

// `replace`: copies the draft, checks the copy and puts it in the tip's place. The temporary
// is dropped on every failure; on success it has become the tip.
Replaced replace(const VersionApprovalInput& in, const JsVal& tip, Io& io) {
  if (!is_ok(io.ask("copy"))) {
    io.ask("drop-temp");
    return {{"copy"}};
  }
  Replaced r = check_and_publish(in, tip, io.ask("temp-read"), io);
  if (!r.step.ok()) io.ask("drop-temp");
  return r;
}

JsVal published(bool edited, bool left) {
  return obj({{"end", JsVal::ascii("published")},
              {"edited", JsVal::boolean(edited)},
              {"left", JsVal::boolean(left)}});
}

JsVal approve_proposal(const VersionApprovalInput& in, Io& io) {
  if (!is_found(io.ask("prop-find"))) return failed("gone");
  if (!is_nonempty_string(io.ask("prop-lineage"))) return failed("unreadable");
  JsVal tip;
  if (Step s = live(tip, io); !s.ok()) return failed(s.why);
  if (!is_true(io.ask("is-proposal"))) return failed("not-a-version");
  if (!in.expect_updated_at) return failed("open-again");
  const Replaced r = replace(in, tip, io);
  if (!r.step.ok()) return failed(r.step.why);
  // The proposal stays where it was when it cannot be removed: the end says so.
  const bool left = !is_ok(io.ask("remove-source"));
  io.ask("record-version");
  return published(r.edited, left);
}

// Review and edit, once the claim is taken; the caller releases it.
JsVal claimed_outcome(const VersionApprovalInput& in, Io& io) {
  if (!in.land) return is_ok(io.ask("write-waiting")) ? ended("waiting") : failed("write-waiting");
  JsVal tip;
  if (Step s = live(tip, io); !s.ok()) return failed(s.why);
  if (!in.expect_updated_at) return failed("open-again");
  const Replaced r = replace(in, tip, io);
  if (!r.step.ok()) return failed(r.step.why);

  io.ask("record-done");
  // Two attempts: the trash (or a first unlink), then an unlink.
  bool removed = is_ok(io.ask(in.has_trash ? "trash" : "unlink-src"));
  if (!removed) removed = is_ok(io.ask("unlink-src"));
  const bool left = !removed;
  io.ask("clear-markers");
  io.ask("local-tidy");
  if (in.source == VersionSource::Edit)
    return obj({{"end", JsVal::ascii("edited")}, {"left", JsVal::boolean(left)}});

  io.ask("record-version");
  JsVal end = published(r.edited, left);
  if (in.finalize) set_key(end, "finalized", JsVal::boolean(finish(io).finalized));
  return end;
}

}  // namespace

Result<VersionApprovalInput> read_version_approval_input(Args& a) {
  const JsVal& v = a.at(0);
  const JsVal& source = get(v, "source");
  const Units* id = get(v, "id").if_string();
  if (!v.is_object() || !id) return Refusal::error(code::bad_input);
  VersionApprovalInput in;
  if (is_string_eq(source, "proposal")) {
    in.source = VersionSource::Proposal;
  } else if (is_string_eq(source, "review")) {
    in.source = VersionSource::Review;
  } else if (is_string_eq(source, "edit")) {
    in.source = VersionSource::Edit;
  } else {
    return Refusal::error(code::bad_input);
  }
  in.id = *id;
  if (const JsVal& expect = get(v, "expectUpdatedAt"); is_nonempty_string(expect))
    in.expect_updated_at = expect.as_string();
  // A missing clock reads as the epoch: every claim then looks fresh and blocks.
  const JsVal& now = get(v, "now");
  if (now.is_number() && std::isfinite(now.as_number())) in.now = now.as_number();
  in.land = is_true(get(v, "land"));
  in.has_trash = is_true(get(v, "hasTrash"));
  in.finalize = is_true(get(v, "finalize"));
  return in;
}

std::string_view publishable(const JsVal& draft, const JsVal& tip, VersionSource source) {
  const bool in_state = [&] {
    if (!draft.is_object()) return false;
    const bool pending_publish = is_true(get(draft, sop::kPendingPublish));
    switch (source) {
      case VersionSource::Proposal:
        return pending_publish;
      case VersionSource::Review:
        return is_true(get(draft, sop::kVersionPending)) && !pending_publish &&
               is_nonempty_string(get(draft, sop::kParentVersionId));
      case VersionSource::Edit:
        return !pending_publish && is_nonempty_string(get(draft, sop::kEditOf));
    }
    return false;
  }();
  if (!in_state) return "not-a-version";
  if (!is_valid_id(get(draft, sop::kId)) || !is_valid_id(get(draft, sop::kLineageId)))
    return "no-identity";
  if (!is_valid_id(get(tip, sop::kId)) || !is_valid_id(get(tip, sop::kLineageId)))
    return "tip-unreadable";
  if (!strict_eq(get(tip, sop::kLineageId), get(draft, sop::kLineageId))) return "other-guide";
  if (is_true(get(tip, sop::kPendingPublish))) return "tip-unpublished";
  const JsVal& made_from =
      get(draft, source == VersionSource::Edit ? sop::kEditOf : sop::kParentVersionId);
  if (!strict_eq(made_from, get(tip, sop::kId))) return "stale";
  return {};
}

bool parent_was_edited(const JsVal& draft, const JsVal& fresh_tip, const JsVal& sha) {
  const JsVal& parent_sha = get(draft, sop::kParentContentSha256);
  if (is_nonempty_string(parent_sha)) {
    if (!strict_eq(sha, parent_sha)) return true;
    const JsVal& parent_at = get(draft, sop::kParentUpdatedAt);
    if (is_nonempty_string(parent_at))
      return !strict_eq(get(fresh_tip, sop::kUpdatedAt), parent_at);
    return false;
  }
  const JsVal& flag = get(fresh_tip, "editedAfterDraft");
  return flag.is_bool() && flag.as_bool();
}

JsVal approve_version(const VersionApprovalInput& in, Io& io) {
  if (in.source == VersionSource::Proposal) return approve_proposal(in, io);
  if (!is_found(io.ask("find"))) return already(io);
  if (!claim_as("approve", in.now, io)) return ended("already");
  JsVal outcome = claimed_outcome(in, io);
  io.ask("release");
  return outcome;
}

JsVal version_approval_replay_end(JsVal end) {
  const JsVal& e = get(end, "end");
  if (is_string_eq(e, "failed")) return obj({{"end", e}});
  return end;
}

}  // namespace morvid
