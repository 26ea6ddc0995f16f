// Step images: which picture a step shows (inline, edited, annotated or its frame), the MIME
// type and extension of an image, and which frame file belongs to which step, as the host
// decides them.
#pragma once

#include <optional>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::step_image {

// The step's inline image text: the first non-empty String of "image_data", "screenshot_b64",
// "image_b64"; for a "data:" text the part after its first "," (the whole text without a comma).
// Nothing for a non-Object step or no such field; the text found may be empty.
std::optional<Units> inline_b64(const JsVal& step);

// The same field as a data URI: a "data:" text as it is, any other text with the prefix
// "data:image/png;base64,". Null when there is none.
JsVal inline_data_uri(const JsVal& step);

// An inline image was found, or the step has a non-empty String "edited_path".
bool has_edited(const JsVal& step);

// The step's image sources in the order they are tried, each { kind, b64 | path }: "inline"
// (a non-empty inline text), "edited", "annotated" (non-empty String paths), then "frame" with a
// copy of `frame_path` when it is truthy and the step has no edited image.
JsVal image_sources(const JsVal& step, const JsVal& frame_path);

// The text of a value used as a property key: String() of a scalar, "undefined" for Undefined.
// Skips: "object-key" for an Array or Object (the host's plain-object look-ups would not act
// as a map), "prototype-key" for one of the 12 names every plain object inherits.
Result<Units> prop_key(const JsVal& v);

// The frame path of every step of `doc` (one value per element of its "steps"): the step's
// own "frame_path", else its frame record by step id, else by frame index (or step number),
// else the next frame in order when "frames_dir" is set and the ordinary steps and the frames
// are equally many, else "". Refusals: those of prop_key.
Result<JsVal> resolve_frame_paths(const JsVal& doc);

// The MIME type of the path's extension (letters and digits after the last "."); "image/png"
// when it has none or it is not an image type.
Units mime_for_path(UnitsView path);

// The extension of a MIME type (lower-cased as the host does; "image/jpeg" gives ".jpg");
// ".png" for any other type.
Units ext_for_mime(UnitsView mime);

}  // namespace morvid::step_image
