// Merge: the keeper lineage absorbs the other one. Every check runs before the first file
// request; from "root-real" on, the host archives what the merge supersedes, then every version
// is re-stamped under the keeper in chain order and the merge layer is recorded on the tip.
#include <cstddef>
#include <iterator>
#include <utility>
#include <unordered_map>
#include <vector>

#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "lineage/lineage_merge.hpp"
#include "lineage/lineage_plan.hpp"
#include "lineage/plan_steps.hpp"
#include "value/moved_obj.hpp"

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
  for (JsVal& n : nodes) n = with(std::move(n), sop::kLineageId, lineage);
  return nodes;
}

// A node of the absorbed lineage that went through an earlier merge (a Null prior counts).
bool merged_before(const JsVal& node) {
  const JsVal& prior = get(node, sop::kPriorLineageId);
  return !prior.is_undefined() && !(prior == get(node, sop::kLineageId));
}

// How many merge layers the keeper had: those of its tip's manifest, or the one layer derived
// from its nodes (the first `keeper_count` of `nodes`).
double layers_before(const JsVal& manifest, Array& nodes, std::size_t keeper_count,
                     const JsVal& keeper_id) {
  const Array* own = get(manifest, sop::kMergeLayers).if_array();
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

// Both lineages' nodes, the keeper's first, each taken as a node of its lineage; or the end
// that stops the merge (a failed read, a syncing lineage, an absorbed lineage that is itself a
// stack of merges).
struct BothRead {
  JsVal end;  // Undefined when both were read
  Array all;
  std::size_t other_from = 0;  // where the absorbed lineage's nodes start
};

BothRead read_both(const JsVal& other, const JsVal& keeper_id, const JsVal& other_id, Io& io) {
  BothRead r;
  LineageRead keeper_read = read_of(io.ask("read-keeper"));
  if (keeper_read.failed) return {threw("read-keeper"), {}, 0};
  LineageRead other_read = read_of(io.ask("read-other"));
  if (other_read.failed) return {threw("read-other"), {}, 0};
  if (keeper_read.syncing || other_read.syncing) return {failed("syncing"), {}, 0};

  r.all = taken_as(std::move(keeper_read.nodes), keeper_id);
  r.other_from = r.all.size();
  for (JsVal& n : taken_as(std::move(other_read.nodes), other_id)) r.all.push_back(std::move(n));
  if (is_true(get(other, "stacked"))) return {failed("other-stack"), {}, 0};
  for (std::size_t i = r.other_from; i < r.all.size(); ++i)
    if (merged_before(r.all[i])) return {failed("other-stack"), {}, 0};
  return r;
}

// Archives what the merge supersedes: every node of the chain but its last, except the keeper's
// versions below its old visible tip. Undefined, or the end that stops the merge; `archived`
// counts the copies made.
JsVal archive_superseded(const std::vector<InterleavedNode>& ordered, const JsVal& keeper_id,
                         double& archived, Io& io) {
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const JsVal& node = *ordered[i].node;
    // The keeper's old visible tip is superseded too.
    if (strict_eq(get(node, sop::kLineageId), keeper_id) && !truthy(get(node, "isTip"))) continue;
    const Archive a = archive_into(io, keeper_id, get(node, sop::kId));
    if (a.status == Archive::Status::Failed) return failed("archive");
    if (a.status == Archive::Status::Threw) return threw(a.at);
    if (a.status == Archive::Status::Archived) ++archived;
  }
  return JsVal();
}

// The display numbers of the chain as one lineage (plan_merge_renumber of its rows).
JsVal chain_renumbering(const std::vector<InterleavedNode>& ordered) {
  Array rows;
  rows.reserve(ordered.size());
  for (const InterleavedNode& entry : ordered) {
    const JsVal& node = *entry.node;
    rows.push_back(moved_obj("ver", get(node, sop::kVersion), "origin", get(node, sop::kLineageId),
                             "id", get(node, sop::kId)));
  }
  return plan_merge_renumber(JsVal::array(std::move(rows)));
}

// Stamps every node of the chain under the keeper, in order: its parent the node before it, its
// seq its place from 1, its new display number when it has one. False when a stamp failed.
bool stamp_chain(const std::vector<InterleavedNode>& ordered, const JsVal& keeper_id,
                 const JsVal& renumbering, Io& io) {
  const auto new_version = renumbered_by_id(renumbering);
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const JsVal& id = get(*ordered[i].node, sop::kId);
    JsVal stamp = moved_obj("id", id, sop::kLineageId, keeper_id, "parent",
                            i == 0 ? JsVal::null() : get(*ordered[i - 1].node, sop::kId), "seq",
                            JsVal::number(static_cast<double>(i + 1)), "prior", *ordered[i].prior,
                            "pre_parent", *ordered[i].pre_parent, "clear",
                            JsVal::boolean(i + 1 < ordered.size()));
    if (auto it = new_version.find(id.as_string()); it != new_version.end())
      stamp.as_object().push_back(Entry{u"version", *it->second});
    if (!asked_ok(io, "stamp", std::move(stamp))) return false;
  }
  return true;
}

// After the chain: the merged history, the keeper's origin when it already had layers, the
// tip's layer count and record, then the visible file of the other lineage goes. Undefined, or
// the threw end.
JsVal finish_merge(const JsVal& input, const JsVal& tip, const JsVal& keeper_id, double before,
                   Io& io) {
  if (!asked_ok(io, "history")) return threw("history");
  if (before > 0 && !is_true(get(get(input, "keeper"), "origin"))) {
    if (machine_ends::is_error(io.ask("derive-origin"))) return threw("derive-origin");
  }
  const bool record = is_true(get(input, "minter")) && is_string_eq(io.ask("mint-record"), "hash");
  if (!asked_ok(io, "stamp-tip",
                obj({{"layers", JsVal::number(before + 1)}, {"record", JsVal::boolean(record)}})))
    return threw("stamp-tip");
  // The file left visible belongs to the tip's lineage; the other lineage's goes.
  io.ask("unlink-visible",
         JsVal::ascii(strict_eq(get(tip, sop::kLineageId), keeper_id) ? "other" : "keeper"));
  io.ask("drop-archive");
  return JsVal();
}

}  // namespace

JsVal merge(const JsVal& input, Io& io) {
  const JsVal& keeper = get(input, "keeper");
  const JsVal& other = get(input, "other");
  const JsVal& keeper_id = get(keeper, sop::kLineageId);
  const JsVal& other_id = get(other, sop::kLineageId);
  if (!is_valid_id(keeper_id)) return failed("keeper-lineage");
  if (!is_valid_id(other_id)) return failed("other-lineage");
  if (keeper_id == other_id) return failed("same");

  BothRead read = read_both(other, keeper_id, other_id, io);
  if (!read.end.is_undefined()) return read.end;
  // The keeper's layers depend on its nodes alone; counted now, the nodes need not be copied.
  const double before = layers_before(get(keeper, "tip"), read.all, read.other_from, keeper_id);

  const JsVal all_nodes = JsVal::array(std::move(read.all));
  // The interleaved chain as pointers into the nodes: its entries are the nodes themselves, so
  // nothing below looks a node up by id.
  const Interleaved plan = interleave_order(all_nodes);
  if (plan.order.empty()) return failed("interleave");
  const std::vector<InterleavedNode>& ordered = plan.order;
  // The tip is the last node of the chain: valid ids are unique, so no other node has its id.
  const JsVal& tip = *ordered.back().node;
  if (!truthy(get(tip, "isTip"))) return failed("order");

  if (!asked_ok(io, "root-real")) return failed("root");
  double archived = 0;
  if (JsVal end = archive_superseded(ordered, keeper_id, archived, io); !end.is_undefined())
    return end;
  const JsVal renumbering = chain_renumbering(ordered);
  if (!stamp_chain(ordered, keeper_id, renumbering, io)) return threw("stamp");
  if (JsVal end = finish_merge(input, tip, keeper_id, before, io); !end.is_undefined()) return end;

  const double renumbered =
      renumbering.is_array() ? static_cast<double>(renumbering.as_array().size()) : 0;
  return moved_obj("end", JsVal::ascii("merged"), "tip", get(tip, sop::kId), "count",
                   JsVal::number(static_cast<double>(ordered.size())), "archived",
                   JsVal::number(archived), "renumbered", JsVal::number(renumbered));
}

}  // namespace morvid
