// Merge: the keeper lineage absorbs the other one. Every check runs before the first file
// request; from "root-real" on, the host archives what the merge supersedes, then every version
// is re-stamped under the keeper in chain order and the merge layer is recorded on the tip.
#include <cstddef>
#include <unordered_map>

#include "documents/ident.hpp"
#include "lineage/lineage_merge.hpp"
#include "lineage/lineage_plan.hpp"
#include "lineage/moved_obj.hpp"
#include "lineage/plan_steps.hpp"

namespace morvid {

namespace {

using lineage_steps::Archive;
using lineage_steps::archive_into;
using lineage_steps::asked_ok;
using lineage_steps::LineageRead;
using lineage_steps::NodeIndex;
using lineage_steps::read_of;
using lineage_steps::with;
using machine_ends::failed;
using machine_ends::threw;

// The nodes of one read, each taken as a node of `lineage`.
Array taken_as(Array nodes, const JsVal& lineage) {
  for (JsVal& n : nodes) n = with(std::move(n), "lineage_id", lineage);
  return nodes;
}

// A node of the absorbed lineage that went through an earlier merge (a Null prior counts).
bool merged_before(const JsVal& node) {
  const JsVal& prior = get(node, "prior_lineage_id");
  return !prior.is_undefined() && !(prior == get(node, "lineage_id"));
}

// The new display numbers of the absorbed run, by version id.
std::unordered_map<UnitsView, const JsVal*> renumbered_by_id(const JsVal& plan) {
  std::unordered_map<UnitsView, const JsVal*> to;
  if (const Array* entries = plan.if_array()) {
    to.reserve(entries->size());
    for (const JsVal& e : *entries)
      if (const Units* id = get(e, "version_id").if_string()) to.emplace(*id, &get(e, "to"));
  }
  return to;
}

}  // namespace

JsVal merge(const JsVal& input, Io& io) {
  const JsVal& keeper = get(input, "keeper");
  const JsVal& other = get(input, "other");
  const JsVal& keeper_id = get(keeper, "lineage_id");
  const JsVal& other_id = get(other, "lineage_id");
  if (!is_valid_id(keeper_id)) return failed("keeper-lineage");
  if (!is_valid_id(other_id)) return failed("other-lineage");
  if (keeper_id == other_id) return failed("same");

  LineageRead keeper_read = read_of(io.ask("read-keeper"));
  if (keeper_read.failed) return threw("read-keeper");
  LineageRead other_read = read_of(io.ask("read-other"));
  if (other_read.failed) return threw("read-other");
  if (keeper_read.syncing || other_read.syncing) return failed("syncing");

  const JsVal keeper_nodes = JsVal::array(taken_as(std::move(keeper_read.nodes), keeper_id));
  Array all = keeper_nodes.as_array();
  const std::size_t other_from = all.size();
  for (JsVal& n : taken_as(std::move(other_read.nodes), other_id)) all.push_back(std::move(n));
  if (is_true(get(other, "stacked"))) return failed("other-stack");
  for (std::size_t i = other_from; i < all.size(); ++i)
    if (merged_before(all[i])) return failed("other-stack");

  const JsVal all_nodes = JsVal::array(std::move(all));
  const JsVal plan = interleave_lineages(all_nodes, keeper_id);
  if (!is_true(get(plan, "ok"))) return failed("interleave");
  const Array& ordered = get(plan, "ordered").as_array();
  const JsVal& tip_id = get(plan, "tipId");
  const NodeIndex index(all_nodes.as_array());
  const JsVal* tip = index.find(tip_id);
  if (!tip || !truthy(get(*tip, "isTip"))) return failed("order");

  if (!asked_ok(io, "root-real")) return failed("root");
  double archived = 0;
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const JsVal& id = get(ordered[i], "id");
    const JsVal* node = index.find(id);
    if (!node) continue;  // every ordered entry is one of the nodes
    // The keeper's old visible tip is superseded too.
    if (strict_eq(get(*node, "lineage_id"), keeper_id) && !truthy(get(*node, "isTip"))) continue;
    const Archive a = archive_into(io, keeper_id, id);
    if (a.status == Archive::Status::Failed) return failed("archive");
    if (a.status == Archive::Status::Threw) return threw(a.at);
    if (a.status == Archive::Status::Archived) ++archived;
  }

  Array rows;
  rows.reserve(ordered.size());
  for (const JsVal& entry : ordered) {
    const JsVal& id = get(entry, "id");
    const JsVal* node = index.find(id);
    rows.push_back(obj({{"ver", node ? get(*node, "version") : JsVal()},
                        {"origin", get(entry, "origin_lineage_id")},
                        {"id", id}}));
  }
  const JsVal renumbering = plan_merge_renumber(JsVal::array(std::move(rows)));
  const auto new_version = renumbered_by_id(renumbering);

  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const JsVal& entry = ordered[i];
    JsVal stamp = obj({{"id", get(entry, "id")},
                       {"lineage_id", keeper_id},
                       {"parent", get(entry, "new_parent_version_id")},
                       {"seq", get(entry, "new_version_seq")},
                       {"prior", get(entry, "prior_lineage_id")},
                       {"pre_parent", get(entry, "pre_merge_parent_version_id")},
                       {"clear", JsVal::boolean(i + 1 < ordered.size())}});
    if (const Units* id = get(entry, "id").if_string()) {
      if (auto it = new_version.find(*id); it != new_version.end())
        stamp.as_object().push_back(Entry{u"version", *it->second});
    }
    if (!asked_ok(io, "stamp", std::move(stamp))) return threw("stamp");
  }
  if (!asked_ok(io, "history")) return threw("history");

  const JsVal layers = normalize_merge_layers(get(keeper, "tip"), keeper_nodes, keeper_id);
  const double before = layers.is_array() ? static_cast<double>(layers.as_array().size()) : 0;
  if (before > 0 && !is_true(get(keeper, "origin"))) {
    if (machine_ends::is_error(io.ask("derive-origin"))) return threw("derive-origin");
  }
  const bool record = is_true(get(input, "minter")) && is_string_eq(io.ask("mint-record"), "hash");
  if (!asked_ok(io, "stamp-tip",
                obj({{"layers", JsVal::number(before + 1)}, {"record", JsVal::boolean(record)}})))
    return threw("stamp-tip");
  // The file left visible belongs to the tip's lineage; the other lineage's goes.
  io.ask("unlink-visible",
         JsVal::ascii(strict_eq(get(*tip, "lineage_id"), keeper_id) ? "other" : "keeper"));
  io.ask("drop-archive");

  const double renumbered =
      renumbering.is_array() ? static_cast<double>(renumbering.as_array().size()) : 0;
  return moved_obj("end", JsVal::ascii("merged"), "tip", tip_id, "count",
                   JsVal::number(static_cast<double>(ordered.size())), "archived",
                   JsVal::number(archived), "renumbered", JsVal::number(renumbered));
}

}  // namespace morvid
