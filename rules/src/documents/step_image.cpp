/*
 * Works out which image a step shows and which frame file belongs to each step, and maps between
 * image paths, MIME types and extensions. `inline_field` finds the step's inline text, and
 * `inline_b64`, `inline_data_uri`, `has_edited` and `image_sources` all build on it, so they agree
 * on which field counts. `resolve_frame_paths` turns frame and step values into map keys through
 * `prop_key`, whose refusals end the whole call. `mime_for_path` and `ext_for_mime` share the
 * `kImageTypes` table.
 */
#include "documents/step_image.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

#include "documents/sop_doc.hpp"
#include "morvid/rules/codes.hpp"
#include "value/js.hpp"
#include "value/string_of.hpp"

namespace morvid::step_image {

namespace {

namespace step = sop::step;
namespace frame = sop::frame;

// One row pairing a lower-case extension, with its dot, and its MIME type.
struct ImageType {
  std::string_view ext;
  std::string_view mime;
};
// Both directions read this table first row first.
constexpr std::array<ImageType, 5> kImageTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
}};

// Names every plain object inherits: looking them up finds the prototype, not a map entry.
constexpr std::array<std::string_view, 12> kReservedKeys = {
    "constructor",   "__defineGetter__", "__defineSetter__",     "hasOwnProperty",
    "__lookupGetter__", "__lookupSetter__", "isPrototypeOf", "propertyIsEnumerable",
    "toString",      "valueOf",          "__proto__",            "toLocaleString"};

// The first non-empty inline image field.
const Units* inline_field(const JsVal& s) {
  if (!s.is_object()) return nullptr;
  // Keys are tried in `step::kInlineImageKeys` order, and an empty String is passed over, so an
  // empty earlier field never hides a later non-empty one.
  for (std::string_view key : step::kInlineImageKeys) {
    const JsVal& v = get(s, key);
    if (is_nonempty_string(v)) return &v.as_string();
  }
  return nullptr;
}

bool is_data_uri(UnitsView t) {
  return starts_with_at(t, 0, std::string_view("data:"));
}

bool is_ascii_alnum(char16_t u) {
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Builds a two-entry object, e.g. `source("edited", "path", p)` gives `{kind: "edited", path: p}`.
JsVal source(std::string_view kind, std::string_view key, JsVal value) {
  return obj({{"kind", JsVal::ascii(kind)}, {key, std::move(value)}});
}

using KeyMap = std::unordered_map<Units, JsVal>;

// A missing key gives `UNDEF`, which is falsy, so callers fall through to their next lookup.
const JsVal& lookup(const KeyMap& m, const Units& key) {
  auto it = m.find(key);
  return it == m.end() ? UNDEF : it->second;
}

}  // namespace

// Example: "data:image/png;base64,AAAA" gives "AAAA", "data:xyz" (no comma) gives the whole text,
// and a plain "AAAA" is returned as it is.
std::optional<Units> inline_b64(const JsVal& s) {
  const Units* t = inline_field(s);
  if (!t) return std::nullopt;
  if (!is_data_uri(*t)) return *t;
  const std::size_t comma = t->find(u',');
  if (comma == Units::npos) return *t;
  return t->substr(comma + 1);
}

// Example: a plain "AAAA" becomes "data:image/png;base64,AAAA".
JsVal inline_data_uri(const JsVal& s) {
  const Units* t = inline_field(s);
  if (!t) return JsVal::null();
  if (is_data_uri(*t)) return JsVal::string(*t);
  return JsVal::string(ascii_units("data:image/png;base64,") + *t);
}

// `inline_b64` has a value even when the text after the comma is empty, so "data:x," counts as an
// edited image here.
bool has_edited(const JsVal& s) {
  if (inline_b64(s)) return true;
  return s.is_object() && is_nonempty_string(get(s, step::kEditedPath));
}

JsVal image_sources(const JsVal& s, const JsVal& frame_path) {
  Array out;
  // An empty extracted text adds no "inline" source, yet `has_edited` still counts it, so such a
  // step gets neither an inline nor a frame source.
  if (std::optional<Units> b64 = inline_b64(s); b64 && !b64->empty())
    out.push_back(source("inline", "b64", JsVal::string(std::move(*b64))));
  if (s.is_object()) {
    if (const JsVal& p = get(s, step::kEditedPath); is_nonempty_string(p))
      out.push_back(source("edited", "path", p));
    if (const JsVal& p = get(s, step::kAnnotatedPath); is_nonempty_string(p))
      out.push_back(source("annotated", "path", p));
  }
  if (!has_edited(s) && truthy(frame_path)) out.push_back(source("frame", "path", frame_path));
  return JsVal::array(std::move(out));
}

// A scalar becomes its `string_of` text, so the number 3 and the String "3" both give the key "3"
// and share one map entry.
Result<Units> prop_key(const JsVal& v) {
  if (v.is_array() || v.is_object()) return Refusal::skip(code::object_key);
  Units key = string_of(v);
  for (std::string_view reserved : kReservedKeys)
    if (equals_ascii(key, reserved)) return Refusal::skip(code::prototype_key);
  return key;
}

Result<JsVal> resolve_frame_paths(const JsVal& doc) {
  const Array& steps = sop::steps_of(doc);
  const Array& frames = array_or_empty(get(doc, sop::kOriginalFrames));
  const bool frames_dir = truthy(get(doc, sop::kFramesDir));

  // A later frame with the same key overwrites an earlier one, so the last frame wins.
  KeyMap by_number, by_id;
  std::vector<const JsVal*> paths;
  for (const JsVal& f : frames) {
    // A falsy or non-Object frame feeds neither map nor the positional list.
    if (!truthy(f) || !f.is_object()) continue;
    const JsVal& original = get(f, frame::kOriginalPath);
    // A frame without a path is still registered, with "", which is falsy, so a step that matches
    // it still falls through to the next lookup.
    const JsVal v = truthy(original) ? original : JsVal::string(Units());
    // The number is tested with `is_nullish`, so 0 is registered; the id is tested with `truthy`,
    // so 0 or "" is not.
    if (const JsVal& n = get(f, frame::kStepNumber); !n.is_nullish()) {
      MORVID_TRY_INTO(Units key, prop_key(n));
      by_number[std::move(key)] = v;
    }
    if (const JsVal& id = get(f, frame::kStepId); truthy(id)) {
      MORVID_TRY_INTO(Units key, prop_key(id));
      by_id[std::move(key)] = v;
    }
    // Only truthy paths are listed, so positional slots count only frames that carry a path.
    if (truthy(original)) paths.push_back(&original);
  }

  std::size_t ordinary = 0;
  for (const JsVal& s : steps)
    if (truthy(s) && !truthy(get(s, step::kIsSectionHeader))) ++ordinary;
  // Example: with 3 non-header steps and 3 frame paths, and "frames_dir" truthy, positional
  // filling is on; 3 steps against 2 paths turns it off.
  const bool positional = frames_dir && !paths.empty() && ordinary == paths.size();

  Array out;
  out.reserve(steps.size());
  // `i` is the next positional slot; it advances once per non-header step that ends with a truthy
  // path.
  std::size_t i = 0;
  for (const JsVal& s : steps) {
    if (!truthy(s)) {
      out.push_back(JsVal::string(Units()));
      continue;
    }
    const JsVal& number = get(s, step::kStepNumber);
    // A falsy step number becomes 0; a "frame_index" that is present, even 0, takes precedence
    // over it.
    const JsVal num = truthy(number) ? number : JsVal::number(0);
    const JsVal& index = get(s, step::kFrameIndex);
    const JsVal& idx = index.is_nullish() ? num : index;

    JsVal r = get(s, step::kFramePath);
    if (!truthy(r)) {
      // A step without an id gives the key "undefined" here.
      MORVID_TRY_INTO(Units key, prop_key(get(s, step::kId)));
      r = lookup(by_id, key);
    }
    if (!truthy(r)) {
      MORVID_TRY_INTO(Units key, prop_key(idx));
      r = lookup(by_number, key);
    }
    if (!truthy(r)) r = JsVal::string(Units());
    const bool header = truthy(get(s, step::kIsSectionHeader));
    // Example: steps [A, header, B] with no own paths and paths [p0, p1]: A gets p0 and `i`
    // becomes 1, the header keeps "", and B gets p1.
    if (r.is_string() && r.as_string().empty() && positional && !header && i < paths.size())
      r = *paths[i];
    // A step resolved by its own path, id or number also advances `i`, so it uses up the slot at
    // its position.
    if (truthy(r) && !header) ++i;
    out.push_back(std::move(r));
  }
  return JsVal::array(std::move(out));
}

Units mime_for_path(UnitsView path) {
  const std::size_t dot = path.rfind(u'.');
  // A trailing dot, as in "name.", leaves no extension and falls to "image/png".
  if (dot != UnitsView::npos && dot + 1 < path.size()) {
    std::string ext(".");
    bool alnum = true;
    for (char16_t u : path.substr(dot + 1)) {
      if (!is_ascii_alnum(u)) {
        alnum = false;
        break;
      }
      // Adding 32 lower-cases an ASCII capital; every unit here is ASCII alphanumeric, so the
      // narrowing cast keeps its value. Example: "shot.JPG" gives ".jpg", which maps to
      // "image/jpeg".
      ext.push_back(static_cast<char>(u >= u'A' && u <= u'Z' ? u + 32 : u));
    }
    if (alnum)
      for (const ImageType& t : kImageTypes)
        if (t.ext == ext) return ascii_units(t.mime);
  }
  return ascii_units("image/png");
}

Units ext_for_mime(UnitsView mime) {
  // Example: "IMAGE/JPEG" is lower-cased, first matches the ".jpg" row and returns ".jpg"; an
  // unknown type gives ".png".
  const Units lower = to_lower(mime);
  for (const ImageType& t : kImageTypes) {
    if (!equals_ascii(lower, t.mime)) continue;
    return ascii_units(t.ext == ".jpeg" ? ".jpg" : t.ext);
  }
  return ascii_units(".png");
}

}  // namespace morvid::step_image
