// Sealing a document into a package: which frame files go in under which names, which frame
// references are dropped, and the exact manifest text, decided as the host's sealing does.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::pkg {

// What the frame source says about one frame path.
struct FrameFound {
  Units source;  // the resolved source path: one package entry per distinct source
  Units name;    // its file name, made safe for the package
};
struct FrameMissing {
  Units reason;  // recorded with the path in the dropped list
};
struct FrameFailed {
  ErrorCode code;  // the seal fails with this code
};
using FrameAnswer = std::variant<FrameFound, FrameMissing, FrameFailed>;

// Looks frame files up for the seal plan. The plan asks once per frame-path field, in the order
// rewrite_frame_paths visits them.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual FrameAnswer look_up(UnitsView frame_path) = 0;
};

struct SealPlan {
  Units manifest;                                  // the pretty JSON text of the rewritten document
  std::vector<std::pair<Units, Units>> frames;     // (package name, source path), first use first
  std::vector<std::pair<Units, Units>> dropped;    // (frame path, reason), in visiting order
};

// The seal plan of `doc` (which it changes: frame paths are rewritten in place).
// Refusals: error "type-error" for a null document or a truthy non-Array "steps" or
// "original_frames"; error with the frame source's code when it fails. Missing frames never
// fail the seal: the field is emptied and the path listed in dropped (except a path equal to
// the document's "frames_dir"). A step whose edited image went missing gets
// "frames/edited-unavailable". Names are unique by lower case: "frames/<base>", else
// "frames/<n>_<base>" with the smallest free n; linear in the number of frames.
Result<SealPlan> seal_plan(JsVal& doc, FrameSource& source);

// A frame's file name made safe for a package entry: a name of 1 to 255 units without a
// leading "." or an unsafe unit (controls, "/", ":", "\", "~", U+007F to U+009F) is kept;
// otherwise unsafe units become "_", leading dots go, the extension (as extname splits it)
// keeps 20 units and the rest 200 minus that; a result that is still not safe is "frame".
// Cuts count units, so a surrogate pair can be split.
Units safe_frame_base(UnitsView name);

// Rewrites one frame path; a refusal stops the whole rewrite.
using PathRewriter = std::function<Result<Units>(UnitsView)>;

// Visits every frame-path field of `doc` in order ("original_frames": "original_path",
// "display_path"; "steps": "frame_path", "annotated_path", "edited_path"; then "frames_dir"),
// each only when its holder is an Object and it is a non-empty String, and replaces it with the
// rewriter's text. Refusals: error "type-error" for a null document or a truthy non-String,
// non-Array "original_frames" or "steps" (found when reached); the rewriter's refusal.
std::optional<Refusal> rewrite_frame_paths(JsVal& doc, const PathRewriter& rewrite);

// One field: when `holder` is an Object whose `key` is a non-empty String, replaces it with the
// rewriter's text.
std::optional<Refusal> apply(JsVal& holder, std::string_view key, const PathRewriter& rewrite);

}  // namespace morvid::pkg
