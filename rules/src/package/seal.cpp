/*
 * Plans a seal by running every frame-path field of a document through one rewriter that asks the
 * FrameSource about the path. A found frame gets a package name, which Namer makes unique by lower
 * case and reuses for a repeated source. A missing frame empties the field and is recorded as
 * dropped, and a source failure refuses the whole seal. After the rewrite, steps that lost their
 * edited image get a marker path, and the document is printed as the manifest. safe_frame_base
 * shapes the file names those package names are built from.
 */
#include "package/seal.hpp"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "documents/pathlex.hpp"
#include "documents/sop_doc.hpp"
#include "morvid/rules/codes.hpp"
#include "morvid/rules/json.hpp"
#include "value/js.hpp"

namespace morvid::pkg {

namespace {

// Limits for safe_frame_base: the longest name kept as is, and the cut lengths for the stem and
// the extension of a reshaped name.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kKeptName = 200;
constexpr std::size_t kKeptExt = 20;

bool unsafe_unit(char16_t u) noexcept {
  return u <= 0x1F || u == u'/' || u == u':' || u == u'\\' || u == u'~' || (u >= 0x7F && u <= 0x9F);
}

bool safe_as_is(UnitsView n) noexcept {
  if (n.empty() || n.size() > kMaxName || n[0] == u'.') return false;
  for (char16_t u : n)
    if (unsafe_unit(u)) return false;
  return true;
}

// A list field the host would try to iterate and throw on (a String is skipped instead).
bool truthy_non_list(const JsVal& v) {
  return truthy(v) && !v.is_string() && !v.is_array();
}

// Walks one Array field of the document, applying the keys to each element.
std::optional<Refusal> walk(JsVal& doc, std::string_view list, std::initializer_list<std::string_view> keys,
                            const PathRewriter& rewrite) {
  // A missing list is accepted; a String or a falsy value is skipped without refusal, and only a
  // truthy non-String, non-Array value refuses.
  JsVal* v = find(doc, list);
  if (!v) return std::nullopt;
  if (truthy_non_list(*v)) return Refusal::error(code::type_error);
  Array* items = v->if_array();
  if (!items) return std::nullopt;
  for (JsVal& item : *items)
    for (std::string_view key : keys)
      if (auto r = apply(item, key, rewrite)) return r;
  return std::nullopt;
}

// The seal's accumulators: names already used (by lower case), the name of each source, and
// for each lower-cased first candidate the highest counter known to be taken, so that many
// frames of one name do not retry every counter.
struct Namer {
  std::unordered_set<Units> used;
  std::unordered_map<Units, Units> by_source;
  std::unordered_map<Units, std::uint64_t> last_taken;

  // The first lookup per source decides its name, so later fields with the same source reuse it
  // without adding a frame. Example: after "frames/a.png", a new source named "A.PNG" collides by
  // lower case; n goes from 0 to 1, giving "frames/1_A.PNG", and a third source of that name
  // starts its search at 2.
  Units name_for(const Units& source, UnitsView file_name, SealPlan& plan) {
    if (auto it = by_source.find(source); it != by_source.end()) return it->second;
    const Units base = safe_frame_base(file_name);
    Units candidate = ascii_units("frames/") + base;
    Units lower = to_lower(candidate);
    if (used.count(lower)) {
      const Units first = lower;
      // A reference into the map, so the raised counter is kept for the next collision on the same
      // first candidate.
      std::uint64_t& n = last_taken[first];
      for (;;) {
        ++n;
        candidate = ascii_units("frames/" + std::to_string(n) + "_") + base;
        lower = to_lower(candidate);
        if (!used.count(lower)) break;
      }
    }
    used.insert(std::move(lower));
    by_source.emplace(source, candidate);
    plan.frames.emplace_back(candidate, source);
    return candidate;
  }
};

}  // namespace

Units safe_frame_base(UnitsView name) {
  if (safe_as_is(name)) return Units(name);
  Units s;
  s.reserve(name.size());
  // Example: "..a:b.png" becomes "..a_b.png", loses its leading dots as "a_b.png", and keeps
  // ".png" as the extension.
  for (char16_t u : name) s.push_back(unsafe_unit(u) ? u'_' : u);
  std::size_t dots = 0;
  while (dots < s.size() && s[dots] == u'.') ++dots;
  s.erase(0, dots);
  if (s.empty()) return ascii_units("frame");
  const UnitsView whole = s;
  const UnitsView ext = extname(whole, false);
  Units kept;
  if (!ext.empty()) {
    const UnitsView ext_kept = ext.substr(0, kKeptExt);
    // The stem part is cut to 200 minus the kept extension's length, so the joined name never
    // exceeds 200 units.
    kept = Units(whole.substr(0, whole.size() - ext.size()).substr(0, kKeptName - ext_kept.size()));
    kept += ext_kept;
  } else {
    kept = Units(whole.substr(0, kKeptName));
  }
  // The cut result is checked once more; any name that still fails safe_as_is becomes "frame".
  return safe_as_is(kept) ? kept : ascii_units("frame");
}

std::optional<Refusal> apply(JsVal& holder, std::string_view key, const PathRewriter& rewrite) {
  JsVal* v = find(holder, key);
  if (!v || !is_nonempty_string(*v)) return std::nullopt;
  Result<Units> out = rewrite(v->as_string());
  // On a refusal the field keeps its old value and the refusal goes back to the caller, which
  // stops the walk.
  if (!out.ok()) return out.take_refusal();
  *v = JsVal::string(std::move(out).value());
  return std::nullopt;
}

std::optional<Refusal> rewrite_frame_paths(JsVal& doc, const PathRewriter& rewrite) {
  // Null refuses, but any other non-Object document (a Number or String) passes through with
  // nothing rewritten.
  if (doc.is_null()) return Refusal::error(code::type_error);
  if (!doc.is_object()) return std::nullopt;
  namespace step = sop::step;
  namespace frame = sop::frame;
  // This visiting order fixes the order of FrameSource lookups, and therefore which source gets
  // the unnumbered name and the order of frames and dropped.
  if (auto r = walk(doc, sop::kOriginalFrames, {frame::kOriginalPath, frame::kDisplayPath}, rewrite))
    return r;
  if (auto r = walk(doc, sop::kSteps, {step::kFramePath, step::kAnnotatedPath, step::kEditedPath},
                    rewrite))
    return r;
  return apply(doc, sop::kFramesDir, rewrite);
}

Result<SealPlan> seal_plan(JsVal& doc, FrameSource& source) {
  if (doc.is_null()) return Refusal::error(code::type_error);
  // Unlike the rewrite, the seal also reads the steps' edited paths, so a String throws too.
  const JsVal& steps_in = get(doc, sop::kSteps);
  if (truthy(steps_in) && !steps_in.is_array()) return Refusal::error(code::type_error);

  // Copied before the rewrite, because the rewrite may replace "frames_dir" in place; the
  // missing-path check compares against the value as it was given.
  const JsVal frames_dir = get(doc, sop::kFramesDir);
  // Taken before the rewrite, which empties an edited path whose frame is missing; comparing
  // before and after finds the steps that lost their image.
  std::vector<bool> had_edited;
  for (const JsVal& s : sop::steps_of(doc))
    had_edited.push_back(is_nonempty_string(get(s, sop::step::kEditedPath)));

  SealPlan plan;
  Namer namer;
  const PathRewriter rewrite = [&](UnitsView p) -> Result<Units> {
    FrameAnswer a = source.look_up(p);
    if (auto* failed = std::get_if<FrameFailed>(&a)) return Refusal::error(failed->code);
    if (auto* missing = std::get_if<FrameMissing>(&a)) {
      const Units* dir = frames_dir.if_string();
      // A missing path equal to the original "frames_dir" is emptied like the others but not
      // listed as dropped.
      if (!dir || *dir != p) plan.dropped.emplace_back(Units(p), std::move(missing->reason));
      return Units();
    }
    auto& found = std::get<FrameFound>(a);
    return namer.name_for(found.source, found.name, plan);
  };
  if (auto r = rewrite_frame_paths(doc, rewrite)) return *std::move(r);

  JsVal* steps_val = find(doc, sop::kSteps);
  if (Array* steps = steps_val ? steps_val->if_array() : nullptr) {
    // Bounded by both sizes, so a steps array whose length differs from the recorded flags is
    // never read past either end.
    for (std::size_t i = 0; i < steps->size() && i < had_edited.size(); ++i) {
      JsVal& s = (*steps)[i];
      if (had_edited[i] && !truthy(get(s, sop::step::kEditedPath)))
        sop::assign(s, sop::step::kEditedPath, JsVal::ascii("frames/edited-unavailable"));
    }
  }
  // Printed after both the rewrite and the edited-path markers, so the manifest holds every
  // change.
  plan.manifest = from_utf8(stringify_pretty(doc));
  return plan;
}

}  // namespace morvid::pkg
