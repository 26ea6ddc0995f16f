// Reconcile: bringing a lineage's library folder back in line after file synchronisation left
// it inconsistent. The plan machine reads the lineage and each sibling file and sorts the
// siblings into repairs it can make (actions) and situations it does not resolve (conflicts);
// the apply machine carries out a plan's actions, re-checking each one against fresh answers
// before it touches a file; delete-archive removes a lineage's archive directory.
//
// An answer is ok when it is exactly the String "ok"; "true" is the Bool true.
#pragma once

#include "dispatch/machine.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// Input {siblings}. Ends {end: "planned", actions, conflicts, drifted} or {end: "failed", why}
// ("unreadable", "no-lineage", "no-current", "archived-current"). Entries are {kind, id}. The
// current version's ancestry is walked through an index of the lineage's nodes, so the plan is
// linear in the size of the "read" answer and the number of siblings.
JsVal reconcile_plan(const JsVal& input, Io& io);

// Input {ok, lineageId, actions}. Ends {end: "applied", archived, dropped, defused, failed},
// {end: "failed", why} ("no-plan", "no-lineage") or {end: "threw", at: "archive"}. A problem
// with one action is recorded in "failed" as {kind, id, why} and the next action still runs.
JsVal reconcile_apply(const JsVal& input, Io& io);

// Input {lineageId, bin}. Ends {end: "removed"}, {end: "gone"} or {end: "failed", why}
// ("invalid-id", "escaped", "remove").
JsVal delete_archive(const JsVal& input, Io& io);

}  // namespace morvid
