// Unmerge: one merge layer is undone. The absorbed lineage's versions are copied back out into a
// lineage of their own, both groups are re-chained and re-stamped, and the copies the host made
// are unlinked at the end. Every check runs before "root-real".
#include <cstddef>
#include <string_view>
#include <vector>

#include "documents/ident.hpp"
#include "documents/sop_doc.hpp"
#include "lineage/lineage_merge.hpp"
#include "lineage/lineage_plan.hpp"
#include "lineage/plan_steps.hpp"
#include "value/moved_obj.hpp"

namespace morvid {

namespace {

using lineage_steps::asked_ok;
using lineage_steps::LineageRead;
using lineage_steps::NodeIndex;
using lineage_steps::read_of;
using machine_ends::failed;
using machine_ends::threw;

// The layers the unmerge plans with, each reduced to {"consumed_lineage_id", "pre"}: the tip's
// own layers that are usable, or the one layer derived from the nodes of an older merge.
Array selected_layers(const JsVal& tip, const JsVal& nodes, const JsVal& lineage) {
  const JsVal chosen = normalize_merge_layers(tip, nodes, lineage);
  const JsVal& own = get(tip, sop::kMergeLayers);
  Array out;
  if (const Array* list = chosen.if_array()) {
    out.reserve(list->size());
    for (const JsVal& c : *list) {
      const JsVal* layer = &c;
      if (const double* at = c.if_number()) {
        const Array* layers = own.if_array();
        if (!layers || *at < 0 || *at >= static_cast<double>(layers->size())) continue;
        layer = &(*layers)[static_cast<std::size_t>(*at)];
      }
      out.push_back(obj({{sop::merge_layer::kConsumedLineageId,
                          get(*layer, sop::merge_layer::kConsumedLineageId)},
                         {sop::merge_layer::kPre, get(*layer, sop::merge_layer::kPre)}}));
    }
  }
  return out;
}

// The stamp argument of one re-chained node; a tip's own keys follow "role".
JsVal stamp_of(const JsVal& node, bool clear, std::string_view role) {
  return obj({{sop::kId, get(node, sop::kId)},
              {sop::kLineageId, get(node, sop::kLineageId)},
              {"parent", get(node, sop::kParentVersionId)},
              {"seq", get(node, sop::kVersionSeq)},
              {"clear", JsVal::boolean(clear)},
              {"role", JsVal::ascii(role)}});
}

// The layers that stay: those of other lineages than the popped one.
std::vector<const JsVal*> staying_layers(const Array& layers, const JsVal& popped_id) {
  std::vector<const JsVal*> staying;
  for (const JsVal& layer : layers)
    if (!strict_eq(get(layer, sop::merge_layer::kConsumedLineageId), popped_id))
      staying.push_back(&layer);
  return staying;
}

// The folders are real, the destination is usable and the current version is in one of the two
// groups. Undefined, or the failed end.
JsVal places_checked(Io& io, const JsVal& current, const Array& popped, const Array& kept) {
  if (!asked_ok(io, "root-real")) return failed("root");
  const JsVal dest = io.ask("dest-real");
  if (is_string_eq(dest, "escaped")) return failed("escaped");
  if (!machine_ends::is_ok(dest)) return failed("dest");
  if (!NodeIndex(popped).find(current) && !NodeIndex(kept).find(current))
    return failed("no-current");
  return JsVal();
}

// The lineage and every staying layer's lineage derive their history from an Array (a legacy
// one stops the unmerge). Undefined, or the failed end.
JsVal derivations_checked(Io& io, const JsVal& lineage, const std::vector<const JsVal*>& staying) {
  if (!is_string_eq(io.ask("derive", lineage), "array")) return failed("legacy");
  for (const JsVal* layer : staying)
    if (!is_string_eq(io.ask("derive", get(*layer, sop::merge_layer::kConsumedLineageId)), "array"))
      return failed("legacy");
  return JsVal();
}

// One group as the unmerge re-chains it.
struct Regroup {
  const Array& nodes;
  const JsVal& lineage;       // the group's lineage: its archive folder and its history
  bool copy_out;              // the versions below the tip are copied out as files of their own
  bool clear;                 // the stamps clear the merge fields
  std::string_view tip_role;  // the tip's stamp's "role"
  Object tip_keys;            // and what its stamp says besides, in order
};

// The unmerge's requests that depend on what went before: the version now shown, and the ids of
// the versions the host copied out, unlinked at the end in the order of the copies.
struct Unmerging {
  Io& io;
  const JsVal& current;
  Array copied;

  // Brings a group's tip back as a visible file: "name", "target-link" and "copy" with its id.
  // Returns the failure end, or Undefined when the copy was made.
  JsVal bring_back(const JsVal& id) {
    if (!asked_ok(io, "name", id)) return failed("name-exists");
    if (is_true(io.ask("target-link"))) return failed("link");
    if (!asked_ok(io, "copy", id)) return failed("copy");
    copied.push_back(id);
    return JsVal();
  }

  // Stamps the group's nodes in order, its tip brought back as a visible file unless it is the
  // version now shown, then asks for the group's history. Undefined, or the end that stops the
  // unmerge.
  JsVal restamp(const Regroup& g) {
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      const JsVal& node = g.nodes[i];
      const JsVal& id = get(node, sop::kId);
      JsVal stamp;
      if (i + 1 < g.nodes.size()) {
        if (!asked_ok(io, "arch-dir", g.lineage)) return failed("archive");
        if (g.copy_out) {
          if (is_true(io.ask("target-link"))) return failed("link");
          if (!asked_ok(io, "copy", id)) return failed("copy");
          copied.push_back(id);
        }
        stamp = stamp_of(node, g.clear, "node");
      } else {
        // The current version's file is already visible.
        if (!strict_eq(id, current))
          if (JsVal end = bring_back(id); !end.is_undefined()) return end;
        stamp = stamp_of(node, g.clear, g.tip_role);
        for (const Entry& e : g.tip_keys) stamp.as_object().push_back(e);
      }
      if (!asked_ok(io, "stamp", std::move(stamp))) return threw("stamp");
    }
    if (!asked_ok(io, "history", g.lineage)) return threw("history");
    return JsVal();
  }
};

}  // namespace

JsVal unmerge(const JsVal& input, Io& io) {
  LineageRead read = read_of(io.ask("read"));
  if (read.failed) return threw("read");
  if (read.syncing) return failed("syncing");
  // The lineage id becomes every keeper stamp's lineage: an unusable one must stop here.
  const JsVal& lineage = read.lineage;
  if (!is_valid_id(lineage)) return failed("plan");

  const JsVal& tip = get(input, "tip");
  const JsVal nodes = JsVal::array(std::move(read.nodes));
  const Array layers = selected_layers(tip, nodes, lineage);
  const JsVal plan = plan_unmerge_layer(nodes, JsVal::array(layers), lineage, get(input, "target"));
  if (!is_true(get(plan, "ok"))) return failed("plan");
  const JsVal& popped_group = get(plan, "poppedGroup");
  const JsVal& popped_id = get(plan, "targetLineageId");
  const Array& popped = get(popped_group, "nodes").as_array();
  const Array& kept = get(get(plan, "keeperGroup"), "nodes").as_array();

  const JsVal& current = get(tip, sop::kId);
  if (JsVal end = places_checked(io, current, popped, kept); !end.is_undefined()) return end;
  const std::vector<const JsVal*> staying = staying_layers(layers, popped_id);
  if (JsVal end = derivations_checked(io, lineage, staying); !end.is_undefined()) return end;
  const bool own = is_string_eq(io.ask("derive", popped_id), "array");

  Unmerging u{io, current, {}};
  if (JsVal end =
          u.restamp({popped, popped_id, true, true, "popped-tip", {{u"own", JsVal::boolean(own)}}});
      !end.is_undefined())
    return end;
  const double remaining = static_cast<double>(staying.size());
  const JsVal& last_pre = staying.empty() ? UNDEF : get(*staying.back(), sop::merge_layer::kPre);
  const bool pre = last_pre.is_bool() && last_pre.as_bool();
  if (JsVal end =
          u.restamp({kept,
                     lineage,
                     false,
                     staying.empty(),
                     "keeper-tip",
                     {{u"layers", JsVal::number(remaining)}, {u"pre", JsVal::boolean(pre)}}});
      !end.is_undefined())
    return end;

  for (const JsVal& id : u.copied) io.ask("unlink", id);
  io.ask("drop-dir");
  return moved_obj("end", JsVal::ascii("unmerged"), "popped", popped_id, "poppedTip",
                   get(popped_group, "tipId"), "remaining", JsVal::number(remaining));
}

}  // namespace morvid
