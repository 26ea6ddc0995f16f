/*
 * Plans lineage merges and unmerges over version nodes given as JS values, returning plain
 * objects. interleave_order validates the nodes and orders them with sort_chain (creation time,
 * then id descending). interleave_lineages chains that order into one lineage while recording each
 * node's prior lineage and pre-merge parent, and plan_merge_renumber proposes new labels for an
 * appended lineage's rows. For unmerging, normalize_merge_layers finds the merge layers, deriving
 * one from the nodes when the manifest records none, and plan_unmerge_layer splits the nodes by
 * prior lineage and re-chains both groups with rechain. interleave_order's result points into the
 * nodes value, which must outlive it.
 */
#include "lineage/lineage_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "saving/changelog.hpp"
#include "value/js.hpp"
#include "value/moved_obj.hpp"
#include "value/string_of.hpp"

namespace morvid {

namespace {

// The texts people read when a merge or an unmerge cannot go ahead.
constexpr std::u16string_view kNoVersionsToMerge = u"No versions to merge.";
constexpr std::u16string_view kDuplicateVersionId =
    u"Duplicate version id across the two lineages.";
constexpr std::u16string_view kNoVersionsFound = u"No versions found.";
constexpr std::u16string_view kNotMerged =
    u"This SOP isn\u2019t a merged lineage \u2014 there\u2019s nothing to unmerge.";
constexpr std::u16string_view kPostMergeVersions =
    u"This SOP has versions created after a merge, so it can\u2019t be unmerged automatically. "
    u"Delete the newer versions first.";
constexpr std::u16string_view kIncompleteRecord =
    u"The merge record is incomplete \u2014 can\u2019t unmerge.";
constexpr std::u16string_view kNoSuchLayer =
    u"That merged SOP isn\u2019t part of this lineage\u2019s merge history.";
constexpr std::u16string_view kLayerEmpty = u"That merge has no versions to separate.";
constexpr std::u16string_view kKeeperEmpty =
    u"Unmerging would leave the keeper empty \u2014 can\u2019t separate.";

// A failure carries ok false and the message. The unmerge planner also adds a reason code, except
// for an incomplete record.
JsVal failure(std::u16string_view message) {
  return obj({{"ok", JsVal::boolean(false)}, {"error", JsVal::string(message)}});
}

JsVal failure(std::string_view reason, std::u16string_view message) {
  return obj({{"ok", JsVal::boolean(false)},
              {"reason", JsVal::ascii(reason)},
              {"error", JsVal::string(message)}});
}

// A node without a String creation time sorts as the empty text, ahead of every dated node.
UnitsView created_at(const JsVal& node) {
  if (const Units* s = get(node, sop::kCreatedAt).if_string()) return *s;
  return {};
}

// Code-unit order of two texts, as UnitsView::compare gives it, skipping equal runs four units at
// a time: times of one SOP share long prefixes, and sorting a long lineage compares them often.
int compare_units(UnitsView a, UnitsView b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i + 4 <= n && std::memcmp(a.data() + i, b.data() + i, 4 * sizeof(char16_t)) == 0) i += 4;
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Holds pointers into the nodes Array in input order; non-Objects and nodes without a valid id are
// dropped.
std::vector<const JsVal*> valid_nodes(const JsVal& nodes) {
  std::vector<const JsVal*> out;
  if (const Array* list = nodes.if_array())
    for (const JsVal& n : *list)
      if (valid_node(n)) out.push_back(&n);
  return out;
}

const Units& id_of(const JsVal& node) {
  return get(node, "id").as_string();  // valid nodes only
}

}  // namespace

bool valid_node(const JsVal& node) {
  return node.is_object() && is_valid_id(get(node, "id"));
}

void sort_chain(std::vector<const JsVal*>& nodes) {
  // The keys are read once per node rather than once per comparison.
  struct Keyed {
    UnitsView created, id;
    const JsVal* node;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(nodes.size());
  for (const JsVal* n : nodes) {
    const Units* id = get(*n, "id").if_string();
    // A node without a String id compares as the empty text, so it goes last among nodes with
    // equal times.
    keyed.push_back({created_at(*n), id ? UnitsView(*id) : UnitsView(), n});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const int c = compare_units(a.created, b.created);
    // Nodes with the same time order by descending id, so ids "a" and "b" give "b" first. Nodes
    // equal on both keys keep their input order.
    return c != 0 ? c < 0 : compare_units(b.id, a.id) < 0;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) nodes[i] = keyed[i].node;
}

JsVal edges_of(const JsVal& edges) {
  const Array* list = edges.if_array();
  if (!list) return JsVal::array();
  Array out;
  out.reserve(list->size());
  for (const JsVal& e : *list) {
    // A single malformed edge makes the whole result null rather than being skipped, while a
    // non-Array input gives an empty Array.
    if (!e.is_object()) return JsVal::null();
    const JsVal& seq = get(e, "seq");
    const double* s = seq.if_number();
    // seq must be a whole Number of at least 1; 0, 1.5 or Infinity reject the list.
    if (!s || !std::isfinite(*s) || std::trunc(*s) != *s || *s < 1) return JsVal::null();
    const JsVal& vid = get(e, "version_id");
    const JsVal& parent = get(e, sop::kParentVersionId);
    if (!is_valid_id(vid)) return JsVal::null();
    if (!parent.is_nullish() && !is_valid_id(parent)) return JsVal::null();
    // Only these three fields are kept, and an absent parent becomes null.
    out.push_back(obj({{"version_id", vid},
                       {sop::kParentVersionId, parent.is_undefined() ? JsVal::null() : parent},
                       {"seq", seq}}));
  }
  return JsVal::array(std::move(out));
}

Interleaved interleave_order(const JsVal& nodes) {
  static const JsVal kNull = JsVal::null();
  Interleaved out;
  std::vector<const JsVal*> valid = valid_nodes(nodes);
  if (valid.empty()) {
    out.error = kNoVersionsToMerge;
    return out;
  }
  // Ids are held as views into the nodes, and the first repeated id ends the plan.
  std::unordered_set<UnitsView> ids;
  ids.reserve(valid.size());
  for (const JsVal* n : valid) {
    if (!ids.insert(id_of(*n)).second) {
      out.error = kDuplicateVersionId;
      return out;
    }
  }
  sort_chain(valid);
  out.order.reserve(valid.size());
  for (const JsVal* n : valid) {
    const JsVal& prior = get(*n, sop::kPriorLineageId);
    const JsVal& pre_parent = get(*n, sop::kPreMergeParentVersionId);
    const JsVal& parent = get(*n, sop::kParentVersionId);
    // A node from an earlier merge keeps its recorded prior lineage and pre-merge parent;
    // otherwise its current lineage and parent are recorded. Only absent values are replaced, so
    // an explicit null stays null. kNull is static, so the pointer stays valid after return.
    out.order.push_back({n, prior.is_undefined() ? &get(*n, sop::kLineageId) : &prior,
                         !pre_parent.is_undefined() ? &pre_parent
                         : !parent.is_undefined()   ? &parent
                                                    : &kNull});
  }
  return out;
}

JsVal interleave_lineages(const JsVal& nodes, const JsVal& new_lineage_id) {
  const Interleaved plan = interleave_order(nodes);
  // order is empty exactly when error is set, because interleave_order returns early only with an
  // error.
  if (plan.order.empty()) return failure(plan.error);
  const std::vector<InterleavedNode>& order = plan.order;
  Array ordered;
  ordered.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const JsVal& n = *order[i].node;
    // Each node is chained to the one before it in sorted order, the first having no parent, and
    // numbered from 1.
    ordered.push_back(moved_obj(
        "id", get(n, "id"), "path", get(n, "path"), "origin_lineage_id", get(n, sop::kLineageId),
        "isTip", get(n, "isTip"), "new_lineage_id", new_lineage_id, "new_parent_version_id",
        i == 0 ? JsVal::null() : get(*order[i - 1].node, "id"), "new_version_seq",
        JsVal::number(static_cast<double>(i + 1)), sop::kPriorLineageId, *order[i].prior,
        sop::kPreMergeParentVersionId, *order[i].pre_parent));
  }
  JsVal tip = get(*order.back().node, "id");
  return moved_obj("ok", JsVal::boolean(true), "ordered", JsVal::array(std::move(ordered)),
                   "tipId", std::move(tip));
}

JsVal plan_merge_renumber(const JsVal& rows) {
  const Array* list = rows.if_array();
  // With fewer than two rows there is no appended lineage to renumber.
  if (!list || list->size() < 2) return JsVal::array();
  const JsVal& last_origin = get(list->back(), "origin");
  std::size_t start = list->size() - 1;
  while (start > 0 && strict_eq(get((*list)[start - 1], "origin"), last_origin)) --start;
  if (start == 0) return JsVal::array();

  // The text a row's number is read from, and compared with: "ver" when truthy, else "".
  auto ver_text = [](const JsVal& row) -> Units {
    const JsVal& ver = get(row, "ver");
    return truthy(ver) ? string_of(ver) : Units();
  };
  double keeper_major = 0;
  for (std::size_t i = 0; i < start; ++i)
    keeper_major = std::max(keeper_major, parse_major_minor(ver_text((*list)[i])).major);
  const MajorMinor first = parse_major_minor(ver_text((*list)[start]));

  Array out;
  for (std::size_t i = start; i < list->size(); ++i) {
    const JsVal& row = (*list)[i];
    const Units text = ver_text(row);
    const MajorMinor mm = parse_major_minor(text);
    // Rows at or below the first row's major go to keeper_major + 1, with minors shifted down by
    // the first row's minor, and higher majors keep their distance. With keeper_major 2 and a tail
    // parsing to (1,1), (1,3), (2,0), the new labels are 3.0, 3.2 and 4.0.
    const bool same_or_lower = mm.major <= first.major;
    const double major =
        same_or_lower ? keeper_major + 1 : keeper_major + 1 + (mm.major - first.major);
    const double minor = same_or_lower ? std::max(0.0, mm.minor - first.minor) : mm.minor;
    Units to = num_to_units(major);
    to.push_back(u'.');
    to += num_to_units(minor);
    // Rows already carrying their new label are left out. A falsy "ver" is compared as the empty
    // text and reported with from null.
    if (to == text) continue;
    const JsVal& ver = get(row, "ver");
    out.push_back(obj({{"version_id", get(row, "id")},
                       {"from", truthy(ver) ? ver : JsVal::null()},
                       {"to", JsVal::string(std::move(to))}}));
  }
  return JsVal::array(std::move(out));
}

JsVal normalize_merge_layers(const JsVal& manifest, const JsVal& nodes,
                             const JsVal& keeper_lineage_id) {
  const Array* layers = get(manifest, sop::kMergeLayers).if_array();
  // Recorded layers take precedence: the answer is the positions of those that are truthy and have
  // a valid consumed lineage, e.g. [0, 2] when the middle one lacks it. If none of a non-empty
  // list qualifies, the result is an empty Array with no fallback.
  if (layers && !layers->empty()) {
    Array positions;
    for (std::size_t i = 0; i < layers->size(); ++i) {
      const JsVal& layer = (*layers)[i];
      if (truthy(layer) && is_valid_id(get(layer, "consumed_lineage_id")))
        positions.push_back(JsVal::number(static_cast<double>(i)));
    }
    return JsVal::array(std::move(positions));
  }
  // Without recorded layers, one layer is derived from the first valid node in input order whose
  // prior lineage is valid and not strictly the keeper's.
  for (const JsVal* n : valid_nodes(nodes)) {
    const JsVal& prior = get(*n, sop::kPriorLineageId);
    if (is_valid_id(prior) && !strict_eq(prior, keeper_lineage_id)) {
      Array derived;
      derived.push_back(obj({{"seq", JsVal::number(1)},
                             {"consumed_lineage_id", prior},
                             {"consumed_title", JsVal::string(Units())},
                             {"pre_merge_changelog", JsVal::null()}}));
      return JsVal::array(std::move(derived));
    }
  }
  return JsVal::array();
}

namespace {

// One group of an unmerge, re-chained in chain order under `lineage`.
JsVal rechain(std::vector<const JsVal*> group, const JsVal& lineage, bool keeper) {
  // Sorts its own copy of the group, which must not be empty because its last node becomes the
  // tip.
  sort_chain(group);
  Array nodes;
  nodes.reserve(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    const JsVal& n = *group[i];
    const JsVal& title = get(n, "title");
    JsVal out = obj({
        {"id", get(n, "id")},
        {"path", get(n, "path")},
        {"title", title.is_string() ? title : JsVal::string(Units())},
        {sop::kLineageId, lineage},
        {sop::kParentVersionId, i == 0 ? JsVal::null() : get(*group[i - 1], "id")},
        {sop::kVersionSeq, JsVal::number(static_cast<double>(i + 1))},
        {"isTip", JsVal::boolean(i + 1 == group.size())},
    });
    // Only keeper nodes keep their merge fields, copied as they stand, which plan_unmerge_layer
    // reads to separate any remaining layers.
    if (keeper) {
      Object& entries = out.as_object();
      entries.push_back(Entry{u"prior_lineage_id", get(n, sop::kPriorLineageId)});
      entries.push_back(
          Entry{u"pre_merge_parent_version_id", get(n, sop::kPreMergeParentVersionId)});
    }
    nodes.push_back(std::move(out));
  }
  JsVal tip = get(*group.back(), "id");
  return moved_obj("lineageId", lineage, "tipId", std::move(tip), "nodes",
                   JsVal::array(std::move(nodes)));
}

}  // namespace

JsVal plan_unmerge_layer(const JsVal& nodes, const JsVal& layers, const JsVal& keeper_lineage_id,
                         const JsVal& target) {
  const std::vector<const JsVal*> valid = valid_nodes(nodes);
  if (valid.empty()) return failure("empty", kNoVersionsFound);
  const Array* list = layers.if_array();
  if (!list || list->empty()) return failure("not-merged", kNotMerged);
  // Any valid node without a prior lineage counts as a post-merge version and blocks the whole
  // unmerge.
  for (const JsVal* n : valid)
    if (get(*n, sop::kPriorLineageId).is_nullish())
      return failure("post-merge-versions", kPostMergeVersions);
  std::unordered_set<UnitsView> layer_ids;
  for (const JsVal& layer : *list) {
    const JsVal& consumed = get(layer, "consumed_lineage_id");
    // One bad layer refuses the unmerge with no reason code.
    if (!truthy(layer) || !is_valid_id(consumed)) return failure(kIncompleteRecord);
    layer_ids.insert(consumed.as_string());
  }
  // A String target is checked only for membership among the layers' ids; without one, the last
  // layer is chosen.
  const JsVal& chosen = target.is_string() ? target : get(list->back(), "consumed_lineage_id");
  const Units& wanted = chosen.as_string();
  if (!layer_ids.contains(wanted)) return failure("no-such-layer", kNoSuchLayer);

  std::vector<const JsVal*> popped, kept;
  for (const JsVal* n : valid) {
    // Nodes from other layers stay with the keeper along with its own nodes.
    const Units* prior = get(*n, sop::kPriorLineageId).if_string();
    (prior && *prior == wanted ? popped : kept).push_back(n);
  }
  if (popped.empty()) return failure("layer-empty", kLayerEmpty);
  if (kept.empty()) return failure("keeper-empty", kKeeperEmpty);

  JsVal popped_group = rechain(std::move(popped), chosen, false);
  JsVal keeper_group = rechain(std::move(kept), keeper_lineage_id, true);
  // noLayersRemain holds when there was exactly one layer, which must then be the one removed.
  return moved_obj("ok", JsVal::boolean(true), "poppedGroup", std::move(popped_group),
                   "keeperGroup", std::move(keeper_group), "noLayersRemain",
                   JsVal::boolean(list->size() == 1), "targetLineageId", chosen);
}

}  // namespace morvid
