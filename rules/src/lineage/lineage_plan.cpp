/*
 * Runs the extract and split step machines, which ask the host for each file operation in a fixed
 * order and return an end object. extract_steps checks the destination, the source and the name,
 * mints the new id, then copies, stamps and publishes. split first checks its own input, the root,
 * the resolved version and that it is materialized, then reuses extract_steps and deletes the
 * version only after the extract succeeded.
 */
#include "lineage/lineage_plan.hpp"

#include <string_view>

#include "dispatch/machine.hpp"
#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "lineage/plan_steps.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

namespace {

using lineage_steps::asked_ok;
using machine_ends::failed;
using machine_ends::threw;

// True only when the end's "end" is that String, so split passes on any failed or threw end of the
// extract unchanged.
bool is_end(const JsVal& end, std::string_view kind) {
  return is_string_eq(get(end, "end"), kind);
}

}  // namespace

JsVal extract_steps(Io& io) {
  const JsVal dest = io.ask("dest-real");
  if (is_string_eq(dest, "escaped")) return failed("escaped");
  if (!is_string_eq(dest, "ok")) return failed("dest");
  if (!asked_ok(io, "src-read")) return failed("no-manifest");
  if (!asked_ok(io, "name")) return failed("name-exists");
  // A failed mint must not become the new SOP's identity: nothing is copied yet.
  JsVal id = io.ask("mint");
  if (is_string_eq(id, "error") || !is_valid_id(id)) return threw("mint");
  // The three asks short-circuit: the first answer that is not ok skips the rest.
  if (!asked_ok(io, "copy") || !asked_ok(io, "stamp", id) || !asked_ok(io, "publish")) {
    io.ask("drop-temp");
    return failed("extract");
  }
  return obj({{"end", JsVal::ascii("extracted")}, {"id", std::move(id)}});
}

JsVal extract_machine(const JsVal&, Io& io) {
  return extract_steps(io);
}

JsVal split(const JsVal& input, Io& io) {
  const JsVal& version = get(input, "version");
  if (!is_valid_id(version)) return failed("bad-id");
  const JsVal& tip = get(input, "tip");
  // A falsy tip skips this check, so a missing tip never counts as "current".
  if (truthy(tip) && version == get(tip, sop::kId)) return failed("current");
  if (!asked_ok(io, "root-real")) return failed("root");
  if (!asked_ok(io, "resolve", version)) return failed("unsafe");
  if (!is_true(io.ask("materialized"))) return failed("syncing");
  JsVal extracted = extract_steps(io);
  if (!is_end(extracted, "extracted")) return extracted;
  // Deletion comes last: "error" ends threw with no rollback, and any other answer that is not
  // "ok" asks "rollback".
  const JsVal removed = io.ask("delete-version", version);
  if (is_string_eq(removed, "error")) return threw("delete-version");
  if (!is_string_eq(removed, "ok")) {
    io.ask("rollback");
    return failed("delete");
  }
  return obj({{"end", JsVal::ascii("split")},
              {"extracted", get(extracted, "id")},
              {"removed", version}});
}

}  // namespace morvid
