// Step machines of lineage surgery on the user's files. This holds extract (one version copied
// out as the start of a new SOP) and split (extract, then delete that version from its lineage).
//
// Both ask the host for every file operation and return their end object: {"end": "extracted",
// "id"}, {"end": "split", "extracted", "removed"}, {"end": "failed", "why"} or {"end": "threw",
// "at": the request whose answer failed}.
#pragma once

#include "dispatch/machine.hpp"

namespace morvid {

// Asks "dest-real" ("escaped" fails "escaped", anything else not "ok" fails "dest"), "src-read"
// (fails "no-manifest"), "name" (fails "name-exists"), "mint" (the new SOP's id: "error" or an
// answer that is not a safe token of at most 64 units ends threw at "mint", before anything is
// copied), then "copy", "stamp" with the new id and "publish"; the first of these three that is
// not "ok" asks "drop-temp" and fails "extract". The input is not read.
JsVal extract_steps(Io& io);
// The rule form of extract_steps (the input is ignored).
JsVal extract_machine(const JsVal& input, Io& io);

// input {"version": the id to split off, "tip": the current tip's manifest}. Fails "bad-id" for
// a version that is not a safe token, "current" for the tip's own id, before any request; then
// asks "root-real" ("root"), "resolve" with the version ("unsafe"), "materialized" (true, else
// "syncing"), runs extract_steps (whose failure or throw is the split's), and asks
// "delete-version" with the version: "ok" ends split, "error" ends threw (no rollback: the host
// failed partway), anything else asks "rollback" and fails "delete".
JsVal split(const JsVal& input, Io& io);

}  // namespace morvid
