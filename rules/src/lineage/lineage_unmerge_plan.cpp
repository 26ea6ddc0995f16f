// Unmerge: one merge layer is undone. The absorbed lineage's versions are copied back out into a
// lineage of their own, both groups are re-chained and re-stamped, and the copies the host made
// are unlinked at the end. Every check runs before "root-real".
#include <cstddef>
#include <string_view>
#include <vector>

#include "documents/ident.hpp"
#include "lineage/lineage_merge.hpp"
#include "lineage/lineage_plan.hpp"
#include "value/moved_obj.hpp"
#include "lineage/plan_steps.hpp"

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
  const JsVal& own = get(tip, "merge_layers");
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
      out.push_back(obj({{"consumed_lineage_id", get(*layer, "consumed_lineage_id")},
                         {"pre", get(*layer, "pre")}}));
    }
  }
  return out;
}

// The ids of the versions the host copied out, unlinked at the end in the order of the copies.
struct Unmerging {
  Io& io;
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
};

// The stamp argument of one re-chained node; a tip's own keys follow "role".
JsVal stamp_of(const JsVal& node, bool clear, std::string_view role) {
  return obj({{"id", get(node, "id")},
              {"lineage_id", get(node, "lineage_id")},
              {"parent", get(node, "parent_version_id")},
              {"seq", get(node, "version_seq")},
              {"clear", JsVal::boolean(clear)},
              {"role", JsVal::ascii(role)}});
}

void add(JsVal& stamp, std::u16string_view key, JsVal value) {
  stamp.as_object().push_back(Entry{Units(key), std::move(value)});
}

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
  const JsVal& keeper_group = get(plan, "keeperGroup");
  const JsVal& popped_id = get(plan, "targetLineageId");
  const Array& popped = get(popped_group, "nodes").as_array();
  const Array& kept = get(keeper_group, "nodes").as_array();

  if (!asked_ok(io, "root-real")) return failed("root");
  const JsVal dest = io.ask("dest-real");
  if (is_string_eq(dest, "escaped")) return failed("escaped");
  if (!machine_ends::is_ok(dest)) return failed("dest");

  const JsVal& current = get(tip, "id");
  if (!NodeIndex(popped).find(current) && !NodeIndex(kept).find(current))
    return failed("no-current");

  // The layers that stay are those of other lineages than the popped one.
  std::vector<const JsVal*> staying;
  for (const JsVal& layer : layers)
    if (!strict_eq(get(layer, "consumed_lineage_id"), popped_id)) staying.push_back(&layer);
  if (!is_string_eq(io.ask("derive", lineage), "array")) return failed("legacy");
  for (const JsVal* layer : staying)
    if (!is_string_eq(io.ask("derive", get(*layer, "consumed_lineage_id")), "array"))
      return failed("legacy");
  const bool own = is_string_eq(io.ask("derive", popped_id), "array");

  Unmerging u{io, {}};
  for (std::size_t i = 0; i < popped.size(); ++i) {
    const JsVal& node = popped[i];
    const JsVal& id = get(node, "id");
    JsVal stamp;
    if (i + 1 < popped.size()) {
      if (!asked_ok(io, "arch-dir", popped_id)) return failed("archive");
      if (is_true(io.ask("target-link"))) return failed("link");
      if (!asked_ok(io, "copy", id)) return failed("copy");
      u.copied.push_back(id);
      stamp = stamp_of(node, true, "node");
    } else {
      // The current version's file is already visible.
      if (!strict_eq(id, current))
        if (JsVal end = u.bring_back(id); !end.is_undefined()) return end;
      stamp = stamp_of(node, true, "popped-tip");
      add(stamp, u"own", JsVal::boolean(own));
    }
    if (!asked_ok(io, "stamp", std::move(stamp))) return threw("stamp");
  }
  if (!asked_ok(io, "history", popped_id)) return threw("history");

  const double remaining = static_cast<double>(staying.size());
  const JsVal& last_pre = staying.empty() ? UNDEF : get(*staying.back(), "pre");
  const bool pre = last_pre.is_bool() && last_pre.as_bool();
  const bool clear = staying.empty();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const JsVal& node = kept[i];
    const JsVal& id = get(node, "id");
    JsVal stamp;
    if (i + 1 < kept.size()) {
      if (!asked_ok(io, "arch-dir", lineage)) return failed("archive");
      stamp = stamp_of(node, clear, "node");
    } else {
      if (!strict_eq(id, current))
        if (JsVal end = u.bring_back(id); !end.is_undefined()) return end;
      stamp = stamp_of(node, clear, "keeper-tip");
      add(stamp, u"layers", JsVal::number(remaining));
      add(stamp, u"pre", JsVal::boolean(pre));
    }
    if (!asked_ok(io, "stamp", std::move(stamp))) return threw("stamp");
  }
  if (!asked_ok(io, "history", lineage)) return threw("history");

  for (const JsVal& id : u.copied) io.ask("unlink", id);
  io.ask("drop-dir");
  return moved_obj("end", JsVal::ascii("unmerged"), "popped", popped_id, "poppedTip",
                   get(popped_group, "tipId"), "remaining", JsVal::number(remaining));
}

}  // namespace morvid
