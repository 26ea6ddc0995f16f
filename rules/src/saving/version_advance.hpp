// Version advance: the machines that move a lineage's tip. Archive copies the tip's file into
// its archive slot (keeping a differing earlier copy of the slot under a new id), advance
// archives the tip and stamps a fresh version whose parent is the tip, commit runs advance and
// writes the new version's full fields, and delete-tip removes the tip, relinks its children and
// promotes its parent.
//
// Every file operation is a request to the host; the machines fix only the order of the
// requests, their arguments and what each answer decides. An answer is ok when it is exactly the
// String "ok", and true when it is the Bool true. Inputs are checked before the first request.
#pragma once

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Archives the tip manifest itself (not an input Object). Ends {end: "archived"},
// {end: "archived-kept", kept}, {end: "failed", why[, tipRestamped: true]} and
// {end: "threw", at}. A minted kept id that is not a safe token (or is "error") ends threw at
// "kept-mint" before anything is copied.
JsVal archive(const JsVal& tip, Io& io);

// The machine behind "archiveNext"/"archiveReplay": archive of the input's "tip".
JsVal archive_machine(const JsVal& input, Io& io);

// Input {tip, now, versionKind}. Asks "tip-read" when the input has no truthy tip, runs archive
// on the same Io, then mints and stamps the new version. Ends {end: "advanced", id, version}
// or archive's end unchanged, failed "no-manifest", threw at "tip-read", "mint" or "stamp".
// A refusal of bump_version diverges.
JsVal advance(const JsVal& input, Io& io);

// Input {versionKind, origin, tip, now, changeText, author, offsets}. Runs advance on the same
// Io, then asks "prior-history" and "stamp-commit" with the new version's fields. Ends
// {end: "committed", id, version, change} or advance's end unchanged, failed "kind"/"origin"
// before any request, threw at "stamp-commit". A refusal of bump_version or versioned_fields
// diverges.
JsVal commit(const JsVal& input, Io& io);

// Input {tip, bin}. Ends {end: "deleted", deleted, newTip, version}, {end: "failed", why} and,
// when undoing the relinks partly failed, {end: "failed", why, stuck: count}.
JsVal delete_tip(const JsVal& input, Io& io);

}  // namespace morvid
