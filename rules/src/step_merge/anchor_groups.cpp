// Cutting a fragment into anchor groups, ordering the groups for splicing, and the position and
// anchor look-ups the host makes around a splice.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "documents/sop_doc.hpp"
#include "saving/versions.hpp"
#include "step_merge/frame_table.hpp"
#include "step_merge/step_merge.hpp"
#include "value/js.hpp"
#include "value/moved_obj.hpp"
#include "value/string_of.hpp"
#include "value/val_ops.hpp"
#include "value/value_keys.hpp"

namespace morvid {

namespace {

// Null for non-Numbers and for NaN or ±Infinity, so callers treat all of these as an absent anchor
// or index.
const double* finite_number(const JsVal& v) {
  const double* d = v.if_number();
  return d && std::isfinite(*d) ? d : nullptr;
}

// A read past the end gives UNDEF, as a script index would, so short "stepAnchors" or
// "stepFrameIdx" lists leave the later steps unset.
const JsVal& element(const Array& list, std::size_t i) {
  return i < list.size() ? list[i] : UNDEF;
}

// The finite Numbers of the removed positions, sorted, so that a kept index counts the ones
// below it by binary search.
std::vector<double> sorted_removed(const JsVal& removed) {
  std::vector<double> out;
  for (const JsVal& r : array_or_empty(removed))
    if (const double* d = finite_number(r)) out.push_back(*d);
  std::sort(out.begin(), out.end());
  return out;
}

// Counts only removed positions strictly below q; lower_bound stops at the first value not less
// than q. Example: anchor 5.7 with removed {1,3,5,8} gives q 5 and two below, so 3. The max
// catches negative removals: q 0 with removed {-2,-1} would give -2, clamped to 0.
double kept_index(double anchor, const std::vector<double>& removed) {
  const double q = trunc_at_least_zero(anchor);
  const auto below = std::lower_bound(removed.begin(), removed.end(), q) - removed.begin();
  return std::max(0.0, q - static_cast<double>(below));
}

// A step's key while partitioning: unset, no anchor, or an anchor.
struct StepKey {
  // Unset means no entry at all, which is later filled from neighbours. None is an entry that
  // holds no usable anchor, and it stays unanchored.
  enum Kind { Unset, None, Anchor } kind = Unset;
  double anchor = 0;
};

// Example: 4.9 gives anchor 4 and -3.2 gives anchor 0. Null, a String or NaN give None.
StepKey anchor_key(const JsVal& v) {
  if (const double* d = finite_number(v)) return {StepKey::Anchor, trunc_at_least_zero(*d)};
  return {StepKey::None, 0};
}

// With an Array "stepAnchors", only undefined or missing elements stay Unset. Otherwise a nullish
// "stepFrameIdx" stays Unset, and an index that is not an in-range integer gives None.
std::vector<StepKey> step_keys(const JsVal& input, std::size_t count) {
  std::vector<StepKey> keys(count);
  const JsVal& step_anchors = get(input, "stepAnchors");
  if (const Array* sa = step_anchors.if_array()) {
    for (std::size_t j = 0; j < count; ++j) {
      const JsVal& v = element(*sa, j);
      if (!v.is_undefined()) keys[j] = anchor_key(v);
    }
  } else {
    const Array& frame_idx = array_or_empty(get(input, "stepFrameIdx"));
    const Array& frame_anchors = array_or_empty(get(input, "frameAnchors"));
    for (std::size_t j = 0; j < count; ++j) {
      const JsVal& v = element(frame_idx, j);
      if (v.is_nullish()) continue;
      const double* d = v.if_number();
      const bool index = d && *d >= 0 && std::trunc(*d) == *d &&
                         *d < static_cast<double>(frame_anchors.size());
      keys[j] = index ? anchor_key(frame_anchors[static_cast<std::size_t>(*d)])
                      : StepKey{StepKey::None, 0};
    }
  }
  // Unset keys take the last set key before them; those before the first set key take it.
  auto first = std::find_if(keys.begin(), keys.end(),
                            [](const StepKey& k) { return k.kind != StepKey::Unset; });
  // Example: [Unset, A2, Unset, None, Unset] becomes [A2, A2, A2, None, None]. When every key is
  // Unset, all become None.
  const StepKey lead = first == keys.end() ? StepKey{StepKey::None, 0} : *first;
  StepKey last = lead;
  for (StepKey& k : keys) {
    if (k.kind == StepKey::Unset) k = last;
    else last = k;
  }
  return keys;
}

// An empty anchor marks the single group that collects every unanchored step.
struct Group {
  std::optional<double> anchor;
  Array steps, frames;
};

}  // namespace

// Gives the same result as kept_index over the sorted removals, found by a linear count instead of
// a binary search.
JsVal kept_index_for(const JsVal& anchor, const JsVal& removed) {
  const double* a = finite_number(anchor);
  if (!a) return JsVal::null();
  const double q = trunc_at_least_zero(*a);
  double below = 0;
  for (const JsVal& r : array_or_empty(removed))
    if (const double* d = finite_number(r); d && *d < q) ++below;
  return JsVal::number(std::max(0.0, q - below));
}

// The groups are taken by value and moved from. An element that is not an Object becomes an empty
// Object, which then lands among the appended groups.
JsVal order_groups(JsVal groups, const JsVal& removed) {
  const std::vector<double> cut = sorted_removed(removed);
  struct Anchored {
    double kept, anchor;
    JsVal group;
  };
  std::vector<Anchored> anchored;
  Array others;
  if (Array* list = groups.if_array()) {
    for (JsVal& g : *list) {
      JsVal out = g.is_object() ? std::move(g) : JsVal::object();
      const JsVal& anchor = get(out, "anchor");
      if (const double* a = finite_number(anchor)) {
        const double at = *a, kept = kept_index(at, cut);
        set_key(out, "keptIndex", JsVal::number(kept));
        set_key(out, "mode", JsVal::ascii("insert"));
        anchored.push_back({kept, at, std::move(out)});
      } else {
        set_key(out, "keptIndex", JsVal::null());
        set_key(out, "mode", JsVal::ascii("append"));
        others.push_back(std::move(out));
      }
    }
  }
  // Splicing from the highest kept index down means each insert leaves the positions of the groups
  // still to come unchanged. Example: removed {2,3}, anchors 2 and 4 both keep index 2. Anchor 4
  // is spliced first, so anchor 2's steps end up before it.
  std::stable_sort(anchored.begin(), anchored.end(), [](const Anchored& a, const Anchored& b) {
    if (a.kept != b.kept) return a.kept > b.kept;
    return a.anchor > b.anchor;
  });
  Array out;
  out.reserve(anchored.size() + others.size());
  for (Anchored& a : anchored) out.push_back(std::move(a.group));
  for (JsVal& g : others) out.push_back(std::move(g));
  return JsVal::array(std::move(out));
}

// The fragment's steps are moved out of the input. Groups are created in the order their anchors
// first appear and sorted afterwards.
JsVal partition(JsVal input) {
  JsVal* fragment = find(input, "fragment");
  JsVal* steps_slot = fragment ? find(*fragment, "steps") : nullptr;
  Array steps;
  if (steps_slot && steps_slot->is_array()) steps = std::move(steps_slot->as_array());
  const std::vector<StepKey> keys = step_keys(input, steps.size());

  // The fragment's frames are only read. Each group receives copies.
  FrameTable table;
  if (fragment) table.add_all(get(*fragment, sop::kOriginalFrames));

  std::vector<Group> groups;
  std::unordered_map<double, std::size_t> by_anchor;
  std::optional<std::size_t> unanchored;
  for (std::size_t j = 0; j < steps.size(); ++j) {
    std::size_t at;
    if (keys[j].kind == StepKey::Anchor) {
      // The first step with an anchor fixes that group's place. Later steps with the same anchor
      // join it.
      auto [it, fresh] = by_anchor.try_emplace(keys[j].anchor, groups.size());
      if (fresh) groups.push_back(Group{keys[j].anchor, {}, {}});
      at = it->second;
    } else {
      if (!unanchored) {
        unanchored = groups.size();
        groups.push_back(Group{});
      }
      at = *unanchored;
    }
    // A frame is added once for each step that names it, so two steps sharing a path put the frame
    // in their group twice.
    const Units* path = get(steps[j], "frame_path").if_string();
    if (path && !path->empty())
      if (const FrameTable::Slot* slot = table.find(*path)) groups[at].frames.push_back(*slot->frame);
    groups[at].steps.push_back(std::move(steps[j]));
  }
  // Anchored groups come before the unanchored one. The sort is stable, but anchors are unique, so
  // only the unanchored group's last place depends on it.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (!a.anchor || !b.anchor) return a.anchor.has_value() && !b.anchor.has_value();
    return *a.anchor < *b.anchor;
  });
  Array out;
  out.reserve(groups.size());
  for (Group& g : groups)
    out.push_back(moved_obj("anchor", g.anchor ? JsVal::number(*g.anchor) : JsVal::null(), "steps",
                            JsVal::array(std::move(g.steps)), sop::kOriginalFrames,
                            JsVal::array(std::move(g.frames))));
  return JsVal::array(std::move(out));
}

// The set holds pointers into group_keys, which must outlive the loop. Kept indices agree when
// both are finite with equal truncations, or when both are absent. Example: 2.9 and 2 agree, while
// null and 0 do not.
double place_index_in_group(const JsVal& keys, const JsVal& kept_indices, const JsVal& group_keys,
                            const JsVal& kept_index) {
  const Array* gk = group_keys.if_array();
  if (!gk || gk->empty()) return -1;
  StructuralSet members;
  members.reserve(gk->size());
  for (const JsVal& k : *gk) members.insert(&k);
  const Array& ki = array_or_empty(kept_indices);
  const double* want = finite_number(kept_index);
  const Array& list = array_or_empty(keys);
  for (std::size_t v = 0; v < list.size(); ++v) {
    if (!truthy(list[v]) || !members.contains(&list[v])) continue;
    const double* have = finite_number(element(ki, v));
    const bool agree = have && want ? trunc_at_least_zero(*have) == trunc_at_least_zero(*want)
                                    : !have && !want;
    if (agree) return static_cast<double>(v);
  }
  return -1;
}

// Example: keys ["a", 0, "b"] with anchors {a: 3.8, b: "x"} give [3, null, null]. The 0 is falsy
// and is never looked up.
JsVal resolve_anchors_by_key(const JsVal& keys, const JsVal& anchors) {
  const Array* list = keys.if_array();
  if (!list) return JsVal::array();
  // The first entry of each key, as a property read finds it.
  std::unordered_map<UnitsView, const JsVal*> by_key;
  if (const Object* m = anchors.if_object()) {
    by_key.reserve(m->size());
    for (const Entry& e : *m) by_key.try_emplace(e.key, &e.value);
  }
  Array out;
  out.reserve(list->size());
  for (const JsVal& k : *list) {
    const double* value = nullptr;
    if (truthy(k) && !by_key.empty()) {
      auto hit = by_key.find(string_of(k));
      if (hit != by_key.end()) value = finite_number(*hit->second);
    }
    out.push_back(value ? JsVal::number(trunc_at_least_zero(*value)) : JsVal::null());
  }
  return JsVal::array(std::move(out));
}

// The 2000 limit applies to the elements examined, not to those kept. Non-Strings, empty Strings
// and Strings over 4096 units are dropped.
JsVal before_frames_of(const JsVal& v) {
  const Array& list = array_or_empty(get(v, "beforeFrames"));
  Array out;
  const std::size_t end = std::min<std::size_t>(list.size(), 2000);
  for (std::size_t i = 0; i < end; ++i) {
    const Units* s = list[i].if_string();
    if (s && !s->empty() && s->size() <= 4096) out.push_back(list[i]);
  }
  return JsVal::array(std::move(out));
}

}  // namespace morvid
