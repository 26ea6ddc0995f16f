// The package comparisons: the engine's read, open and seal plans against the host's results.
#include "package/compare.hpp"

#include <algorithm>

#include "morvid/rules/codes.hpp"
#include "morvid/rules/json.hpp"
#include "formats/inflate.hpp"
#include "formats/zip_limits.hpp"
#include "package/open.hpp"
#include "formats/zip_read.hpp"

namespace morvid {

namespace pkg {

std::optional<Verdict> match_failure(const Refusal* engine, const HostFailed* host_failed) {
  if (engine) {
    if (!host_failed) return Verdict::differ(differ::engine_failed_only);
    if (equals_ascii(host_failed->code, engine->code())) return Verdict::agree();
    return Verdict::differ(differ::error_category);
  }
  if (host_failed) return Verdict::differ(differ::js_failed_only);
  return std::nullopt;
}

FrameAnswer ReplayFrames::look_up(UnitsView frame_path) {
  if (out_of_order_ || next_ >= trace_.size() || trace_[next_].frame_path != frame_path) {
    out_of_order_ = true;
    return FrameFailed{code::frame_missing};
  }
  const SealTraceItem& item = trace_[next_++];
  if (item.found) return FrameFound{item.source_path, item.file_name};
  return FrameMissing{item.reason};
}

std::optional<std::string> cross_read(zip::Bytes package, const SealWant& want) {
  Result<zip::Zip> loaded = zip::load(package);
  if (!loaded.ok()) return differ::cross_read;
  const zip::Zip& z = loaded.value();

  const std::size_t expected = want.frames.empty() ? 1 : want.frames.size() + 2;
  if (z.files.size() != expected) return differ::cross_read_names;
  std::size_t at = 0;
  if (!want.frames.empty()) {
    if (z.files[at++].first != u"frames/") return differ::cross_read_names;
    for (const auto& [name, source] : want.frames)
      if (z.files[at++].first != name) return differ::cross_read_names;
  }
  if (z.files[at].first != u"manifest.json") return differ::cross_read_names;

  // The package came from the host and may be damaged or crafted: every entry inflates within
  // its own limit and one shared budget, so nothing can expand without bound.
  std::int64_t budget = zip::kPackageLimits.total_bytes;
  zip::ByteBuffer scratch;
  Units manifest;
  for (const auto& [name, entry] : z.files) {
    Result<zip::Bytes> got =
        zip::inflate_entry_view(entry, zip::entry_limit(zip::kPackageLimits, name), &budget, scratch);
    if (!got.ok()) return differ::cross_read_inflate;
    if (name == u"manifest.json") manifest = zip::utf8_decode(got.value());
  }
  if (manifest != want.manifest) return differ::cross_read_manifest;
  return std::nullopt;
}

}  // namespace pkg

namespace {

Units pretty(const JsVal& v) {
  return from_utf8(stringify_pretty(v));
}

// What the open comparisons in flight may hold inflated together: four comparisons of entries
// at the entry limit fit, more wait their turn.
pkg::InflateGate& open_gate() {
  static pkg::InflateGate gate(4 * (zip::kPackageLimits.entry_bytes + 2 * zip::kChunkBytes));
  return gate;
}

// A refusal of the engine's own plan: a skip (a limit of its JSON reader, a path it cannot
// fold) declines; any other code is the package's failure, matched against the host's.
Verdict plan_refused(const Refusal& r, const HostFailed* host_failed) {
  if (r.is_skip()) return Verdict::skip(r.code());
  return *pkg::match_failure(&r, host_failed);
}

}  // namespace

Verdict compare_read(PackageBytes package, const ReadWant& want) {
  const HostFailed* host_failed = std::get_if<HostFailed>(&want);
  Result<std::optional<JsVal>> read = pkg::read_manifest(package, zip::kPackageLimits);
  if (!read.ok()) return plan_refused(read.refusal(), host_failed);
  if (auto v = pkg::match_failure(nullptr, host_failed)) return *v;
  const Units text = read.value() ? pretty(*read.value()) : ascii_units("null");
  if (text != std::get<Units>(want)) return Verdict::differ(differ::manifest);
  return Verdict::agree();
}

Verdict compare_open(PackageBytes package, bool win32, UnitsView work_dir, const OpenWant& want) {
  Result<pkg::WorkDir> dir = pkg::WorkDir::make(win32, work_dir);
  if (!dir.ok()) return Verdict::skip(dir.refusal().code());
  const HostFailed* host_failed = std::get_if<HostFailed>(&want);
  const Opened* host = std::get_if<Opened>(&want);
  // Each extracted file is checked against the host's file at its position as soon as it is
  // inflated, then dropped, so one comparison holds one entry at a time and all of them
  // together hold at most the gate's bound. The verdict is the same as comparing whole lists:
  // names first, then bytes, and only once the plan has succeeded.
  std::size_t count = 0;
  bool names_differ = false, bytes_differ = false;
  const pkg::TakeFile check = [&](Units rel, zip::Bytes bytes, zip::ByteBuffer&) {
    if (host && count < host->files.size()) {
      const OpenedFile& theirs = host->files[count];
      if (rel != theirs.name) {
        names_differ = true;
      } else if (!bytes_differ && !std::equal(bytes.begin(), bytes.end(), theirs.bytes.begin(),
                                              theirs.bytes.end())) {
        bytes_differ = true;
      }
    }
    ++count;
  };
  Result<JsVal> manifest = pkg::open_each(package, dir.value(), zip::kPackageLimits, check, &open_gate());
  if (!manifest.ok()) return plan_refused(manifest.refusal(), host_failed);
  if (auto v = pkg::match_failure(nullptr, host_failed)) return *v;

  if (names_differ || count != host->files.size()) return Verdict::differ(differ::files_names);
  if (bytes_differ) return Verdict::differ(differ::files_bytes);
  if (pretty(manifest.value()) != host->manifest) return Verdict::differ(differ::doc);
  return Verdict::agree();
}

Verdict compare_seal(UnitsView document, std::span<const SealTraceItem> trace,
                     const SealWant& want, PackageBytes package) {
  Result<JsVal> doc = parse_json(document);
  if (!doc.ok()) {
    if (doc.refusal().is_skip()) return Verdict::skip(doc.refusal().code());
    return Verdict::differ(differ::doc_not_json);
  }
  pkg::ReplayFrames frames(trace);
  Result<pkg::SealPlan> plan = pkg::seal_plan(doc.value(), frames);
  if (frames.off_trace()) return Verdict::differ(differ::trace_order);
  // The replaying source fails only off the trace, so a failure here is the plan's own.
  if (!plan.ok()) return Verdict::differ(differ::engine_failed_only);
  const pkg::SealPlan& p = plan.value();
  if (p.manifest != want.manifest) return Verdict::differ(differ::manifest);
  if (p.frames != want.frames) return Verdict::differ(differ::frames);
  if (p.dropped != want.dropped) return Verdict::differ(differ::dropped);
  if (auto code = pkg::cross_read(package, want)) return Verdict::differ(*code);
  return Verdict::agree();
}

}  // namespace morvid
