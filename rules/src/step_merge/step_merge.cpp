// Merging a fragment of imported steps into a document, and splicing anchor groups.
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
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

constexpr std::u16string_view kTooManyImages =
    u"Some images in the uploaded file were not included \u2014 it has more images than Morvid "
    u"imports at once. Add any that are missing by hand.";
constexpr std::string_view kUnmatchedTail =
    " from the uploaded document could not be matched to a step.";

constexpr std::string_view kImageKeys[] = {"frame_path", "screenshot_b64", "image_b64",
                                           "edited_path"};

// U+0000 "mint:" n: marks a step whose real id is handed in afterwards.
JsVal provisional_id(std::size_t n) {
  Units id(1, u'\0');
  append_ascii(id, "mint:");
  append_ascii(id, std::to_string(n));
  return JsVal::string(std::move(id));
}

JsVal string_or_empty(const JsVal& v) {
  return v.is_string() ? v : JsVal::string(Units());
}

// Moves the Array held under `key` out of `doc` (leaving an empty Array in its place).
Array take_array(JsVal& doc, std::string_view key) {
  JsVal* slot = find(doc, key);
  if (!slot || !slot->is_array()) return {};
  Array out = std::move(slot->as_array());
  slot->as_array().clear();
  return out;
}

enum class Mode { Append, Insert, Replace };

// The insertion position of insert mode: Number(index) truncated and clamped into 0..n; n for a
// NaN or infinite index.
std::size_t insert_position(const JsVal& options, std::size_t n) {
  const double x = index_number(get(options, "index"));
  if (!std::isfinite(x)) return n;
  const double t = std::trunc(x);
  if (t <= 0) return 0;
  if (t >= static_cast<double>(n)) return n;
  return static_cast<std::size_t>(t);
}

// The stored number of the last ordinary step before position p, passing over falsy elements and
// section headers; 0 when there is none or it has no truthy number.
JsVal after_step_number(const Array& steps, std::size_t p) {
  for (std::size_t i = p; i-- > 0;) {
    const JsVal& s = steps[i];
    if (!truthy(s) || truthy(get(s, "is_section_header"))) continue;
    const JsVal& number = get(s, "step_number");
    return s.is_object() && truthy(number) ? number : JsVal::number(0);
  }
  return JsVal::number(0);
}

}  // namespace

JsVal normalize_fragment_step(const JsVal& step, JsVal id) {
  const JsVal& shot = get(step, "has_screenshot");
  bool has_screenshot = false;
  if (shot.is_bool()) {
    has_screenshot = shot.as_bool();
  } else {
    for (std::string_view key : kImageKeys) has_screenshot = has_screenshot || truthy(get(step, key));
  }
  const JsVal& crop = get(step, "crop_hint");
  const JsVal& annotations = get(step, "annotations");
  JsVal out = obj({
      {"id", std::move(id)},
      {"step_number", JsVal::number(0)},
      {"instruction", string_or_empty(get(step, "instruction"))},
      {"notes", string_or_empty(get(step, "notes"))},
      {"image_caption", string_or_empty(get(step, "image_caption"))},
      {"has_screenshot", JsVal::boolean(has_screenshot)},
      {"crop_hint", crop.is_array() || crop.is_object() ? crop : JsVal::null()},
      {"is_section_header", JsVal::boolean(truthy(get(step, "is_section_header")))},
      {"annotations", annotations.is_array() ? annotations : JsVal::array()},
  });
  for (std::string_view key : kImageKeys) {
    const JsVal& v = get(step, key);
    if (truthy(v)) out.as_object().push_back(Entry{ascii_units(key), v});
  }
  return out;
}

bool is_import_warning(const JsVal& v) {
  const Units* s = v.if_string();
  if (!s) return false;
  if (*s == kTooManyImages) return true;
  std::size_t i = 0;
  while (i < s->size() && (*s)[i] >= u'0' && (*s)[i] <= u'9') ++i;
  if (i == 0 || !starts_with_at(*s, i, std::string_view(" screenshot"))) return false;
  i += 11;
  if (i < s->size() && (*s)[i] == u's') ++i;
  return starts_with_at(*s, i, kUnmatchedTail);
}

namespace {

Mode mode_of(const JsVal& options) {
  const JsVal& mode = get(options, "mode");
  return is_string_eq(mode, "insert")    ? Mode::Insert
         : is_string_eq(mode, "replace") ? Mode::Replace
                                         : Mode::Append;
}

// The fragment's steps in step shape, with provisional ids from `counter`.
Array normalized_steps(const JsVal& steps, std::size_t& counter) {
  Array added;
  for (const JsVal& step : array_or_empty(steps))
    added.push_back(normalize_fragment_step(step, provisional_id(counter++)));
  return added;
}

// The added steps in place of the document's (replace), or placed before position p of them.
Array spliced_steps(Array doc_steps, Array added, Mode mode, std::size_t p) {
  if (mode == Mode::Replace) return added;
  const std::size_t n = doc_steps.size();
  Array merged;
  merged.reserve(n + added.size());
  for (std::size_t i = 0; i < p; ++i) merged.push_back(std::move(doc_steps[i]));
  for (JsVal& s : added) merged.push_back(std::move(s));
  for (std::size_t i = p; i < n; ++i) merged.push_back(std::move(doc_steps[i]));
  return merged;
}

// Numbers the ordinary steps from 1 and gives section headers null; an element that is not an
// Object becomes a step holding only its number.
void renumber(Array& steps) {
  double k = 0;
  for (JsVal& s : steps) {
    if (!s.is_object()) {
      s = obj({{sop::step::kStepNumber, JsVal::number(++k)}});
      continue;
    }
    if (truthy(get(s, sop::step::kIsSectionHeader)))
      set_key(s, sop::step::kStepNumber, JsVal::null());
    else
      set_key(s, sop::step::kStepNumber, JsVal::number(++k));
  }
}

// The frames the merged steps use, in step order, each stamped with its user's step number.
// The document's frames are taken out of it (unless replaced): a frame's first user moves it
// into the new list, later users copy it from there. The fragment's frames are copied.
Array used_frames(JsVal& doc, const Array& merged, const JsVal& fragment_frames, Mode mode) {
  Array doc_frames = take_array(doc, sop::kOriginalFrames);
  FrameTable table;
  if (mode != Mode::Replace) table.add_owned(doc_frames);
  table.add_all(fragment_frames);
  // Every lookup is made before any frame moves: a slot points at a frame that its first user
  // moves out.
  std::vector<FrameTable::Slot*> used(merged.size(), nullptr);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const JsVal& path = get(merged[i], sop::step::kFramePath);
    if (!truthy(path)) continue;
    const Units* text = path.if_string();
    used[i] = text ? table.find(*text) : table.find(string_of(path));
  }
  std::unordered_map<const JsVal*, std::size_t> placed;
  Array frames;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    FrameTable::Slot* slot = used[i];
    if (!slot) continue;
    JsVal frame;
    if (!slot->movable) {
      frame = *slot->frame;
    } else if (auto at = placed.find(slot->frame); at != placed.end()) {
      frame = frames[at->second];
    } else {
      placed.emplace(slot->frame, frames.size());
      frame = std::move(*slot->movable);
    }
    set_key(frame, sop::frame::kStepNumber, get(merged[i], sop::step::kStepNumber));
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The document's warnings (taken out of it), then the fragment's import warnings, each once.
Array merged_warnings(JsVal& doc, const JsVal& fragment_warnings) {
  Array doc_warnings = take_array(doc, sop::kWarnings);
  const Array& imported = array_or_empty(fragment_warnings);
  Array warnings;
  warnings.reserve(doc_warnings.size() + imported.size());
  DeepSetNaN seen;
  seen.reserve(warnings.capacity());
  auto keep = [&](JsVal w) {
    warnings.push_back(std::move(w));
    if (!seen.insert(&warnings.back()).second) warnings.pop_back();
  };
  for (JsVal& w : doc_warnings) keep(std::move(w));
  for (const JsVal& w : imported)
    if (is_import_warning(w)) keep(w);
  return warnings;
}

// The document's frames folder unless replaced, else the fragment's, else "".
JsVal merged_frames_dir(const JsVal& doc, const JsVal& fragment_dir, Mode mode) {
  const JsVal& doc_dir = get(doc, sop::kFramesDir);
  if (mode != Mode::Replace && truthy(doc_dir)) return doc_dir;
  if (truthy(fragment_dir)) return fragment_dir;
  return JsVal::string(Units());
}

}  // namespace

MergeOutcome merge_steps(JsVal doc, const FragmentParts& fragment, const JsVal& options,
                         std::size_t& counter) {
  const Mode mode = mode_of(options);
  if (!doc.is_object()) doc = JsVal::object();

  Array doc_steps = take_array(doc, sop::kSteps);
  const std::size_t n = doc_steps.size();
  Array added = normalized_steps(fragment.steps, counter);

  MergeOutcome out;
  out.added_count = static_cast<double>(added.size());
  out.replaced = mode == Mode::Replace;
  const std::size_t p = mode == Mode::Insert ? insert_position(options, n) : n;
  out.after_step_number =
      mode == Mode::Replace || p == 0 ? JsVal::number(0) : after_step_number(doc_steps, p);

  Array merged = spliced_steps(std::move(doc_steps), std::move(added), mode, p);
  renumber(merged);
  Array frames = used_frames(doc, merged, fragment.original_frames, mode);
  Array warnings = merged_warnings(doc, fragment.warnings);
  JsVal frames_dir = merged_frames_dir(doc, fragment.frames_dir, mode);

  if (!warnings.empty()) sop::assign(doc, sop::kWarnings, JsVal::array(std::move(warnings)));
  sop::assign(doc, sop::kSteps, JsVal::array(std::move(merged)));
  sop::assign(doc, sop::kOriginalFrames, JsVal::array(std::move(frames)));
  sop::assign(doc, sop::kFramesDir, std::move(frames_dir));
  out.doc = std::move(doc);
  return out;
}

void with_minted_ids(JsVal& doc, const Array& ids) {
  JsVal* steps = find(doc, sop::kSteps);
  if (!steps || !steps->is_array()) return;
  Array& list = steps->as_array();
  for (std::size_t i = 0; i < list.size() && i < ids.size(); ++i) {
    JsVal* id = find(list[i], "id");
    const Units* text = id ? id->if_string() : nullptr;
    if (text && !text->empty() && (*text)[0] == u'\0') *id = ids[i];
  }
}

JsVal merge_steps_js(JsVal doc, const JsVal& fragment, const JsVal& options, const Array& ids) {
  std::size_t counter = 0;
  const FragmentParts parts{get(fragment, "steps"), get(fragment, sop::kOriginalFrames),
                            get(fragment, sop::kFramesDir), get(fragment, "warnings")};
  MergeOutcome m = merge_steps(std::move(doc), parts, options, counter);
  with_minted_ids(m.doc, ids);
  return moved_obj("doc", std::move(m.doc), "addedCount", JsVal::number(m.added_count),
                   "afterStepNumber", std::move(m.after_step_number), "replaced",
                   JsVal::boolean(m.replaced));
}

JsVal splice_groups_js(JsVal doc, const JsVal& groups, const JsVal& source, const Array& ids) {
  std::size_t counter = 0;
  double total = 0;
  Array placements;
  const JsVal& source_dir = get(source, sop::kFramesDir);
  const JsVal frames_dir = truthy(source_dir) ? source_dir : JsVal::string(Units());
  const JsVal& warnings = get(source, sop::kWarnings);
  for (const JsVal& g : array_or_empty(groups)) {
    const FragmentParts parts{get(g, "steps"), get(g, sop::kOriginalFrames), frames_dir, warnings};
    const JsVal options =
        obj({{"mode", JsVal::ascii(is_string_eq(get(g, "mode"), "append") ? "append" : "insert")},
             {"index", get(g, "keptIndex")}});
    MergeOutcome m = merge_steps(std::move(doc), parts, options, counter);
    doc = std::move(m.doc);
    placements.push_back(obj({{"anchor", get(g, "anchor")},
                              {"index", get(g, "keptIndex")},
                              {"addedCount", JsVal::number(m.added_count)},
                              {"afterStepNumber", std::move(m.after_step_number)}}));
    total += m.added_count;
  }
  with_minted_ids(doc, ids);
  return moved_obj("doc", std::move(doc), "addedCount", JsVal::number(total), "placements",
                   JsVal::array(std::move(placements)));
}

}  // namespace morvid
