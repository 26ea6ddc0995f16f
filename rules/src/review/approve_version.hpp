// Version approval: a draft of an SOP's next version (a proposal, or a version held for
// review) or a held edit of its current version becomes the lineage's published tip. The draft
// is copied to a temporary, checked against what the approver saw and against the tip it was
// made from, the tip is archived (backed up, for an edit), and the stamped copy takes the tip's
// place. Review and edit items are claimed like an approval, so a second device approving the
// same item ends "already" instead of publishing it twice.
//
// The claim, `already` and `finish` are the approval machine's (review/approve.hpp).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "dispatch/machine.hpp"
#include "documents/sop_doc.hpp"
#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

enum class VersionSource { Proposal, Review, Edit };

struct VersionApprovalInput {
  VersionSource source = VersionSource::Proposal;
  Units id;  // the host binds every ask to it; no ask carries it
  // The draft's "updated_at" as the approver saw it; none when "expectUpdatedAt" is absent, not
  // a String or empty, which the machine refuses as "open-again" once it has located the tip.
  std::optional<Units> expect_updated_at;
  double now = 0;  // milliseconds since the epoch; 0 when absent or not a finite Number
  bool land = false, has_trash = false, finalize = false;
};

// args[0] as a version-approval input: error "bad-input" unless it is an Object whose "source"
// is exactly "proposal", "review" or "edit" and whose "id" is a String. The Bool fields count
// only when true. Runs before the trace is read.
Result<VersionApprovalInput> read_version_approval_input(Args& a);

// The fields the edited copy takes over from the tip, and the draft markers it must not carry:
// the arguments of "stamp-edit".
// clang-format off
inline constexpr std::array<std::string_view, 16> kStampEditKeep = {
    sop::kId, sop::kLineageId, sop::kParentVersionId, sop::kVersion, sop::kVersionSeq,
    sop::kVersionKind, sop::kVersionPending, sop::kPendingPublish, sop::kCreatedAt,
    sop::kChangelog, sop::kVersionHistory, sop::kKeptCopy, sop::kPriorLineageId,
    sop::kPreMergeParentVersionId, sop::kMergeLayers, sop::kManifestRev};
inline constexpr std::array<std::string_view, 4> kStampEditDrop = {
    sop::kEditOf, sop::kParentContentSha256, sop::kParentUpdatedAt, sop::kRestoredFrom};
// clang-format on

// Why the draft copy `draft` may not replace the tip `tip` for `source`, the first failing
// check: "not-a-version" (the draft is not in its source's state, or not an Object),
// "no-identity", "tip-unreadable", "other-guide", "tip-unpublished" or "stale". Empty when it
// is publishable. Fields are compared with JavaScript `===`.
std::string_view publishable(const JsVal& draft, const JsVal& tip, VersionSource source);

// Whether the tip changed after the draft was made: the fresh tip's content hash `sha` (and,
// when the draft recorded one, its "updated_at") against the draft's parent record; without a
// recorded parent hash, the fresh tip's own "editedAfterDraft" flag when it is a Bool.
bool parent_was_edited(const JsVal& draft, const JsVal& fresh_tip, const JsVal& sha);

// The version-approval machine. Ends {"end": "already"}, {"end": "waiting"}, {"end":
// "published", "edited", "left"[, "finalized"]}, {"end": "edited", "left"} or {"end": "failed",
// "why"}. A proposal takes no claim; a review or edit item releases the claim it took on every
// end but a diverged stop. The tip is replaced only after the old tip was archived (or backed
// up); a failure after that asks no undo, only "drop-temp" (and "release").
JsVal approve_version(const VersionApprovalInput& in, Io& io);

// The Replay end: failed without its "why".
JsVal version_approval_replay_end(JsVal end);

}  // namespace morvid
