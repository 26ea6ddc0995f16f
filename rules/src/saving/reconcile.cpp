// The reconcile plan, apply and delete-archive machines.
#include "saving/reconcile.hpp"

#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dispatch/machine.hpp"
#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"

namespace morvid {

namespace {

using machine_ends::is_ok;
using machine_ends::ended;
using machine_ends::failed;

// One plan entry: an action or conflict kind together with the sibling's id.
JsVal entry(std::string_view kind, const JsVal& id) {
  return obj({{"kind", JsVal::ascii(kind)}, {"id", id}});
}

// Ids of the current version's ancestors (views into `nodes`). Each step looks its id up in an index
// of the last node carrying it and tests for a cycle in a set: no scan of the nodes per step.
std::unordered_set<UnitsView> ancestry(const JsVal& current, const JsVal& nodes) {
  std::unordered_set<UnitsView> seen;
  const Array* list = nodes.if_array();
  if (!list) return seen;
  std::unordered_map<UnitsView, const JsVal*> last_with;
  last_with.reserve(list->size());
  seen.reserve(list->size());
  // A later node with the same id overwrites an earlier one, so the last node carrying an id wins.
  for (const JsVal& node : *list)
    if (const Units* id = get(node, "id").if_string()) last_with[*id] = &node;

  const JsVal* id = &get(current, "parent");
  // The walk takes at most as many steps as there are nodes. It stops at a non-String parent, at
  // an id seen before, or at one no node carries; with parents A to B to A it yields {A, B} and
  // stops.
  for (std::size_t steps = 0; steps < list->size(); ++steps) {
    const Units* text = id->if_string();
    if (!text || seen.count(*text)) break;
    auto found = last_with.find(*text);
    if (found == last_with.end()) break;
    seen.insert(*text);
    id = &get(*found->second, "parent");
  }
  return seen;
}

// A Number that JavaScript's Number.isInteger accepts, at least 0.
std::optional<double> sibling_count(const JsVal& v) {
  const double* n = v.if_number();
  // Rejects NaN, infinities, fractions and negatives; 3 passes, while 2.5 and -1 do not.
  if (!n || !std::isfinite(*n) || std::trunc(*n) != *n || *n < 0) return std::nullopt;
  return *n;
}

// One apply: the lists of the applied end, and the record of an action that did not go ahead.
struct Applied {
  // archived, dropped and defused gather the ids of actions that went ahead; failed gathers {kind,
  // id, why} records.
  Array archived, dropped, defused, failed;

  void record(const JsVal& kind, const JsVal& id, std::string_view why) {
    failed.push_back(obj({{"kind", kind}, {"id", id}, {"why", JsVal::ascii(why)}}));
  }
  JsVal end() && {
    return obj({{"end", JsVal::ascii("applied")},
                {"archived", JsVal::array(std::move(archived))},
                {"dropped", JsVal::array(std::move(dropped))},
                {"defused", JsVal::array(std::move(defused))},
                {"failed", JsVal::array(std::move(failed))}});
  }
};

// The "paths" answer is confined (an Object whose "confined" is true).
bool confined(const JsVal& paths) {
  return paths.is_object() && is_true(get(paths, "confined"));
}

// Both the id and the lineage id of the read manifest must strictly equal the expected values.
bool of_lineage(const JsVal& manifest, const JsVal& id, const JsVal& lineage) {
  return strict_eq(get(manifest, sop::kId), id) &&
         strict_eq(get(manifest, sop::kLineageId), lineage);
}

// Each step returns the reason to record, or nothing when the action went ahead.
using Why = std::optional<std::string_view>;

// Sets `threw` when the host reports that the archive operation itself broke.
Why apply_archive(const JsVal& id, const JsVal& lineage, Io& io, Applied& out, bool& threw) {
  // Asks in order "from", "from-read", "archive", "archive-check" and "unlink"; the first check to
  // fail names the reason, and no later ask is made.
  JsVal from = io.ask("from", id);
  if (!confined(from)) return "unconfined";
  if (is_true(get(from, "inArchive"))) return "already-archived";
  if (!of_lineage(io.ask("from-read"), id, lineage)) return "changed";
  JsVal archived = io.ask("archive");
  // The String "error" is told apart from other non-ok answers: it aborts the whole apply instead
  // of recording a reason.
  if (is_string_eq(archived, "error")) {
    threw = true;
    return std::nullopt;
  }
  if (!is_ok(archived)) return "archive";
  JsVal check = io.ask("archive-check");
  // The check must be a String equal to this id, so the archived copy is confirmed to be this
  // version before the original is unlinked.
  if (!check.is_string() || !strict_eq(check, id)) return "unverified";
  if (!is_ok(io.ask("unlink"))) return "unlink";
  out.archived.push_back(id);
  return std::nullopt;
}

Why apply_drop_stale(const JsVal& id, const JsVal& lineage, Io& io, Applied& out) {
  // A stale pre-archive copy is removed only when all of these hold: the paths are confined and
  // distinct, the live file lies outside the archive and the snapshot inside it, the live manifest
  // still belongs to this id and lineage, the snapshot carries this id, and the digests differ.
  JsVal paths = io.ask("paths", id);
  if (!confined(paths)) return "unconfined";
  if (is_true(get(paths, "same"))) return "self";
  if (is_true(get(paths, "liveInArchive"))) return "live-archived";
  if (!is_true(get(paths, "snapInArchive"))) return "snapshot-visible";
  JsVal reads = io.ask("reads");
  if (!of_lineage(get(reads, "live"), id, lineage)) return "changed";
  const JsVal& snap = get(reads, "snap");
  if (!truthy(snap) || !strict_eq(get(snap, "id"), id)) return "not-this-version";
  if (!is_string_eq(io.ask("digests"), "differ")) return "not-stale";
  if (!is_ok(io.ask("unlink"))) return "unlink";
  out.defused.push_back(id);
  return std::nullopt;
}

Why apply_drop_duplicate(const JsVal& id, const JsVal& lineage, Io& io, Applied& out) {
  // Mirrors the stale drop: the keeper must lie in the archive and the victim outside it, the
  // victim must still be this version of the lineage, and the digests must be the same.
  JsVal paths = io.ask("paths", id);
  if (!confined(paths)) return "unconfined";
  if (is_true(get(paths, "same"))) return "self";
  if (!is_true(get(paths, "keeperInArchive"))) return "keeper-visible";
  if (is_true(get(paths, "victimInArchive"))) return "victim-archived";
  if (!of_lineage(get(io.ask("reads"), "victim"), id, lineage)) return "changed";
  if (!is_string_eq(io.ask("digests"), "same")) return "not-identical";
  if (!is_ok(io.ask("unlink"))) return "unlink";
  out.dropped.push_back(id);
  return std::nullopt;
}

}  // namespace

JsVal reconcile_plan(const JsVal& input, Io& io) {
  // A record answered as "error" is unreadable. A valid lineage id and a current version that is
  // not archived are all required before any sibling is asked.
  JsVal record = io.ask("read");
  if (is_string_eq(record, "error")) return failed("unreadable");
  if (!is_valid_id(get(record, "lineageId"))) return failed("no-lineage");
  const JsVal& current = get(record, "current");
  if (!truthy(current)) return failed("no-current");
  if (is_true(get(current, "archived"))) return failed("archived-current");

  const std::unordered_set<UnitsView> ancestors = ancestry(current, get(record, "nodes"));

  Array actions, conflicts;
  double answered = 0;
  // Sibling indices 0 to count-1 are asked in order. A missing or non-integer count plans no
  // siblings, and a falsy answer is skipped without being counted.
  if (std::optional<double> count = sibling_count(get(input, "siblings"))) {
    for (double i = 0; i < *count; ++i) {
      JsVal sibling = io.ask("sibling", JsVal::number(i));
      if (!truthy(sibling)) continue;
      ++answered;
      const JsVal& id = get(sibling, "id");
      const JsVal& archived = get(sibling, "archived");
      // slot_is_this is true when the sibling's archive slot holds a record with the sibling's own
      // id.
      const bool slot_is_this = truthy(archived) && strict_eq(get(archived, "id"), id);

      // The current sibling is always kept; when its archive slot holds a copy whose digests
      // differ, a stale-copy drop is planned before the keep.
      if (is_true(get(sibling, "current"))) {
        if (slot_is_this && is_string_eq(io.ask("digests", id), "differ"))
          actions.push_back(entry("drop-stale-prearchive", id));
        actions.push_back(entry("keep", id));
      } else if (!truthy(archived)) {
        const Units* text = id.if_string();
        if (text && ancestors.count(*text))
          actions.push_back(entry("archive", id));
        else
          conflicts.push_back(entry("divergent-branch", id));
      } else if (slot_is_this) {
        if (is_string_eq(io.ask("digests", id), "same"))
          actions.push_back(entry("drop-duplicate", id));
        else
          conflicts.push_back(entry("duplicate-id-content-differs", id));
      } else {
        conflicts.push_back(entry("archive-slot-foreign", id));
      }
    }
  }
  // drifted is true when more than one sibling answered, for example two answers out of three
  // asked.
  return obj({{"end", JsVal::ascii("planned")},
              {"actions", JsVal::array(std::move(actions))},
              {"conflicts", JsVal::array(std::move(conflicts))},
              {"drifted", JsVal::boolean(answered > 1)}});
}

JsVal reconcile_apply(const JsVal& input, Io& io) {
  if (!is_true(get(input, "ok"))) return failed("no-plan");
  const JsVal& lineage = get(input, "lineageId");
  if (!is_valid_id(lineage)) return failed("no-lineage");

  Applied out;
  // Actions run in list order; kinds other than the three below, such as "keep", neither act nor
  // leave a record.
  if (const Array* actions = get(input, "actions").if_array()) {
    for (const JsVal& action : *actions) {
      const JsVal& kind = get(action, "kind");
      const JsVal& id = get(action, "id");
      Why why;
      if (is_string_eq(kind, "archive")) {
        bool threw = false;
        why = apply_archive(id, lineage, io, out, threw);
        // A thrown archive ends the apply at once, and the lists gathered so far are not returned.
        if (threw) return obj({{"end", JsVal::ascii("threw")}, {"at", JsVal::ascii("archive")}});
      } else if (is_string_eq(kind, "drop-stale-prearchive")) {
        why = apply_drop_stale(id, lineage, io, out);
      } else if (is_string_eq(kind, "drop-duplicate")) {
        why = apply_drop_duplicate(id, lineage, io, out);
      }
      if (why) out.record(kind, id, *why);
    }
  }
  return std::move(out).end();
}

JsVal delete_archive(const JsVal& input, Io& io) {
  if (!is_valid_id(get(input, "lineageId"))) return failed("invalid-id");
  // A missing root or directory ends as "gone", not as a failure; confinement is checked only once
  // both exist.
  if (!is_ok(io.ask("root"))) return ended("gone");
  if (!is_ok(io.ask("dir"))) return ended("gone");
  if (!is_true(io.ask("confined"))) return failed("escaped");
  // The input's "bin" flag picks the "bin" ask over "remove".
  if (!is_ok(io.ask(is_true(get(input, "bin")) ? "bin" : "remove"))) return failed("remove");
  return ended("removed");
}

}  // namespace morvid
