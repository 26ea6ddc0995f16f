// Opening a package into a work directory, as the host's opening decides it: which entries are
// extracted to which relative paths with which bytes, and the manifest with its frame paths
// rewritten to absolute paths inside the work directory. Nothing is written anywhere.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"
#include "formats/byte_buffer.hpp"
#include "formats/zip_limits.hpp"
#include "formats/byte_cursor.hpp"

namespace morvid::pkg {

using zip::Bytes;

// An absolute folder path the package is opened into.
class WorkDir {
 public:
  // POSIX: a path starting with "/". Windows: starting with a drive root ("C:\", either case) or
  // a UNC root ("\\server\share\", both names non-empty). The rest splits on the separators
  // ("/", and "\" on Windows) into at least one segment, none "." or "..", and must not end
  // with a separator. Refusals: skip "working-dir-shape"; on Windows skip "case-fold-length"
  // for a segment whose lower case has another length.
  static Result<WorkDir> make(bool win32, UnitsView path);

  struct Joined {
    std::vector<Units> segments;  // the work directory's segments, then the text's
    bool trailing_separator = false;
  };
  // The text's segments applied to the work directory's: empty and "." skipped, ".." removes
  // the last segment when there is one (it can climb out of the work directory).
  Joined join(UnitsView rel) const;

  // The relative path (segments joined with the platform's separator) of `name` inside the work
  // directory, or nothing when it is not accepted: outside the directory, the directory itself,
  // a hidden segment (starting with "."), or an absolute remainder. Windows compares the
  // directory's segments by lower case. Refusal: skip "case-fold-length" (Windows) when one of
  // those segments' lower case has another length. Drive-relative ("C:x"), stream ("a:s") and
  // device names ("CON") are accepted: the host's extraction accepts them too.
  Result<std::optional<Units>> accepted_rel(UnitsView name) const;

  // The opened manifest's value of frame path `v`: the absolute path inside the work directory
  // (the root, the directory's segments as given, the relative path, a trailing separator when
  // `v` had one), or the empty text
  // for an absolute or unaccepted path, a single "*.json" segment, or a path holding "~" or
  // ":". Refusal: that of accepted_rel.
  Result<Units> rewrite_value(UnitsView v) const;

  bool win32() const noexcept { return win32_; }
  const Units& root() const noexcept { return root_; }
  const std::vector<Units>& segments() const noexcept { return segments_; }

 private:
  struct Accepted {
    Units rel;
    std::size_t count = 0;  // segments in rel
    Joined joined;
  };
  Result<std::optional<Accepted>> accept(UnitsView name) const;
  bool is_sep(char16_t u) const noexcept;
  bool is_absolute(UnitsView p) const noexcept;

  Units root_;
  std::vector<Units> segments_;
  std::vector<Units> lower_segments_;  // Windows only
  bool win32_ = false;
};

struct OpenFile {
  Units rel;                        // relative path inside the work directory
  Bytes bytes;                      // into the package (stored) or into `owned`
  zip::ByteBuffer owned;            // inflated bytes
};

struct OpenPlan {
  std::vector<OpenFile> files;  // in file-map order
  JsVal manifest;               // the rewritten document
};

// Bounds the inflated bytes that open walks in flight hold together, across threads: a walk
// takes a share before inflating an entry and gives it back once the entry is dropped, waiting
// while the others hold too much. One entry never needs more than the whole bound.
class InflateGate {
 public:
  explicit InflateGate(std::int64_t bound) : bound_(bound) {}
  void take(std::int64_t bytes);
  void give(std::int64_t bytes);

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::int64_t bound_;
  std::int64_t held_ = 0;
};

// Walks the open plan of `package` one extracted file at a time: `take` gets each file's
// relative path and bytes (into the package, or into `scratch`, which it may take over) in
// file-map order, and the next entry is inflated over them; then the rewritten manifest is
// returned. Refusals: those of open_plan, in the same order (a refusal after some files were
// taken still ends the walk with it). With a `gate`, the walk holds a share of it as large as
// the most its buffer can grow to, until it returns (a buffer `take` takes over is not counted).
using TakeFile = std::function<void(Units rel, Bytes bytes, zip::ByteBuffer& scratch)>;
Result<JsVal> open_each(Bytes package, const WorkDir& dir, const zip::Limits& limits,
                        const TakeFile& take, InflateGate* gate = nullptr);

// The open plan of `package`, whose bytes it points into. Refusals (all errors unless noted):
// "too-large-package"; the ZIP reader's and bounds codes; "missing-manifest"; accepted_rel's
// skip; the inflate codes (one budget of the total limit for every extracted entry, the
// manifest inflated last); parse_manifest's; "type-error".
Result<OpenPlan> open_plan(Bytes package, const WorkDir& dir, const zip::Limits& limits);

// The package's manifest value, or nothing when it has no "manifest.json" file. Refusals:
// "too-large-package", the ZIP reader's codes, "too-large-manifest" (declared size over its
// limit), the inflate codes, parse_manifest's.
Result<std::optional<JsVal>> read_manifest(Bytes package, const zip::Limits& limits);

// The manifest bytes as UTF-8 (invalid sequences replaced) holding one JSON value and only JSON
// whitespace after it. Refusals: error "bad-json"; skip "json-too-large", "json-too-deep".
Result<JsVal> parse_manifest(Bytes bytes);

}  // namespace morvid::pkg
