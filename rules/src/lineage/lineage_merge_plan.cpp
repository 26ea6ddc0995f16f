// Merge: the keeper lineage absorbs the other one. Every check runs before the first file
// request; from "root-real" on, the host archives what the merge supersedes, then every version
// is re-stamped under the keeper in chain order and the merge layer is recorded on the tip.
#include <cstddef>
#include <iterator>
#include <utility>
#include <unordered_map>
#include <vector>

#include "documents/ident.hpp"
#include "lineage/lineage_merge.hpp"
#include "lineage/lineage_plan.hpp"
#include "value/moved_obj.hpp"
#include "lineage/plan_steps.hpp"

namespace morvid {

namespace {

using lineage_steps::Archive;
using lineage_steps::archive_into;
using lineage_steps::asked_ok;
using lineage_steps::LineageRead;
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

// How many merge layers the keeper had: those of its tip's manifest, or the one layer derived
// from its nodes (the first `keeper_count` of `nodes`).
double layers_before(const JsVal& manifest, Array& nodes, std::size_t keeper_count,
                     const JsVal& keeper_id) {
  const Array* own = get(manifest, "merge_layers").if_array();
  JsVal layers;
  if (own && !own->empty()) {
    layers = normalize_merge_layers(manifest, JsVal(), keeper_id);
  } else {
    // Only here are the nodes read: lend the keeper's to the rule and take them back.
    Array keeper(std::make_move_iterator(nodes.begin()),
                 std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(keeper_count)));
    JsVal lent = JsVal::array(std::move(keeper));
    layers = normalize_merge_layers(manifest, lent, keeper_id);
    std::move(lent.as_array().begin(), lent.as_array().end(), nodes.begin());
  }
  return layers.is_array() ? static_cast<double>(layers.as_array().size()) : 0;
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

  Array all = taken_as(std::move(keeper_read.nodes), keeper_id);
  const std::size_t other_from = all.size();
  for (JsVal& n : taken_as(std::move(other_read.nodes), other_id)) all.push_back(std::move(n));
  if (is_true(get(other, "stacked"))) return failed("other-stack");
  for (std::size_t i = other_from; i < all.size(); ++i)
    if (merged_before(all[i])) return failed("other-stack");
  // The keeper's layers depend on its nodes alone; counted now, the nodes need not be copied.
  const double before = layers_before(get(keeper, "tip"), all, other_from, keeper_id);

  const JsVal all_nodes = JsVal::array(std::move(all));
  // The interleaved chain as pointers into the nodes: its entries are the nodes themselves, so
  // nothing below looks a node up by id.
  const Interleaved plan = interleave_order(all_nodes);
  if (plan.order.empty()) return failed("interleave");
  const std::vector<InterleavedNode>& ordered = plan.order;
  // The tip is the last node of the chain: valid ids are unique, so no other node has its id.
  const JsVal& tip = *ordered.back().node;
  const JsVal& tip_id = get(tip, "id");
  if (!truthy(get(tip, "isTip"))) return failed("order");

  if (!asked_ok(io, "root-real")) return failed("root");
  double archived = 0;
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const JsVal& node = *ordered[i].node;
    // The keeper's old visible tip is superseded too.
    if (strict_eq(get(node, "lineage_id"), keeper_id) && !truthy(get(node, "isTip"))) continue;
    const Archive a = archive_into(io, keeper_id, get(node, "id"));
    if (a.status == Archive::Status::Failed) return failed("archive");
    if (a.status == Archive::Status::Threw) return threw(a.at);
    if (a.status == Archive::Status::Archived) ++archived;
  }

  Array rows;
  rows.reserve(ordered.size());
  for (const InterleavedNode& entry : ordered) {
    const JsVal& node = *entry.node;
    rows.push_back(moved_obj("ver", get(node, "version"), "origin", get(node, "lineage_id"), "id",
                             get(node, "id")));
  }
  const JsVal renumbering = plan_merge_renumber(JsVal::array(std::move(rows)));
  const auto new_version = renumbered_by_id(renumbering);

  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const JsVal& id = get(*ordered[i].node, "id");
    JsVal stamp = moved_obj("id", id, "lineage_id", keeper_id, "parent",
                            i == 0 ? JsVal::null() : get(*ordered[i - 1].node, "id"), "seq",
                            JsVal::number(static_cast<double>(i + 1)), "prior", *ordered[i].prior,
                            "pre_parent", *ordered[i].pre_parent, "clear",
                            JsVal::boolean(i + 1 < ordered.size()));
    if (auto it = new_version.find(id.as_string()); it != new_version.end())
      stamp.as_object().push_back(Entry{u"version", *it->second});
    if (!asked_ok(io, "stamp", std::move(stamp))) return threw("stamp");
  }
  if (!asked_ok(io, "history")) return threw("history");

  if (before > 0 && !is_true(get(keeper, "origin"))) {
    if (machine_ends::is_error(io.ask("derive-origin"))) return threw("derive-origin");
  }
  const bool record = is_true(get(input, "minter")) && is_string_eq(io.ask("mint-record"), "hash");
  if (!asked_ok(io, "stamp-tip",
                obj({{"layers", JsVal::number(before + 1)}, {"record", JsVal::boolean(record)}})))
    return threw("stamp-tip");
  // The file left visible belongs to the tip's lineage; the other lineage's goes.
  io.ask("unlink-visible",
         JsVal::ascii(strict_eq(get(tip, "lineage_id"), keeper_id) ? "other" : "keeper"));
  io.ask("drop-archive");

  const double renumbered =
      renumbering.is_array() ? static_cast<double>(renumbering.as_array().size()) : 0;
  return moved_obj("end", JsVal::ascii("merged"), "tip", tip_id, "count",
                   JsVal::number(static_cast<double>(ordered.size())), "archived",
                   JsVal::number(archived), "renumbered", JsVal::number(renumbered));
}

}  // namespace morvid
