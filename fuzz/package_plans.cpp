// The seal and open plans and the manifest reader. Input: a mode byte, then the rest.
// Mode bit 1 set: the rest is a document as JSON text, sealed with a frame source that answers
// from each path's last unit (found under a few shared sources, missing, or failing when mode
// bit 2 is set); the plan's manifest must read back as a manifest. Clear: the rest is a package
// opened into a work directory (Windows when mode bit 0 is set) under the package limits, and
// its manifest read alone.
//
// Broken promises: a refusal that is not the plan's own; two frames under one name or one
// source; an extracted file outside the work directory or hidden; an opened package whose
// manifest cannot be read alone.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "morvid/rules/codes.hpp"
#include "morvid/rules/json.hpp"
#include "package/open.hpp"
#include "package/seal.hpp"

namespace {

using namespace morvid;

class LastUnitFrames : public pkg::FrameSource {
 public:
  explicit LastUnitFrames(bool may_fail) : may_fail_(may_fail) {}
  pkg::FrameAnswer look_up(UnitsView p) override {
    const char16_t last = p.empty() ? 0 : p.back();
    switch (last % 5) {
      case 0: return pkg::FrameMissing{ascii_units("missing")};
      case 1:
        if (may_fail_) return pkg::FrameFailed{code::frame_missing};
        [[fallthrough]];
      default: {
        // Sources shared by several paths, and names that differ only by case.
        const Units source = ascii_units("/src/") + Units(1, static_cast<char16_t>(u'a' + last % 7));
        const std::size_t slash = p.find_last_of(u'/');
        const Units name = Units(slash == UnitsView::npos ? p : p.substr(slash + 1));
        return pkg::FrameFound{source, (last & 8) ? Units(u"Shot.PNG") : name};
      }
    }
  }

 private:
  bool may_fail_;
};

void seal(std::string_view text, bool may_fail) {
  Result<JsVal> doc = parse_json(from_utf8(text));
  if (!doc.ok()) return;
  LastUnitFrames frames(may_fail);
  Result<pkg::SealPlan> plan = pkg::seal_plan(doc.value(), frames);
  if (!plan.ok()) {
    const Refusal& r = plan.refusal();
    fuzz::expect(r.is_error() && (r.code() == "type-error" || r.code() == code::frame_missing),
                 "sealing refuses with type-error or the source's code");
    return;
  }
  std::set<Units> names, sources;
  for (const auto& [name, source] : plan.value().frames) {
    fuzz::expect(to_utf8(name).starts_with("frames/"), "frames go under frames/");
    fuzz::expect(names.insert(name).second, "one frame per name");
    fuzz::expect(sources.insert(source).second, "one frame per source");
  }
  const std::string manifest = to_utf8(plan.value().manifest);
  Result<JsVal> back = pkg::parse_manifest(
      zip::Bytes(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
  fuzz::expect(back.ok() && stringify_pretty(back.value()) == manifest,
               "the manifest reads back to the same text");
}

void open(fuzz::Bytes package, bool win32) {
  static const pkg::WorkDir posix = pkg::WorkDir::make(false, u"/home/u/Work").value();
  static const pkg::WorkDir windows = pkg::WorkDir::make(true, u"C:\\Users\\U\\Work").value();
  const pkg::WorkDir& dir = win32 ? windows : posix;
  const zip::Limits& limits = zip::kPackageLimits;
  Result<pkg::OpenPlan> plan = pkg::open_plan(package, dir, limits);
  Result<std::optional<JsVal>> alone = pkg::read_manifest(package, limits);
  if (!plan.ok()) {
    const Refusal& r = plan.refusal();
    const std::string& c = r.code();
    fuzz::expect((r.is_skip() && c == "case-fold-length") ||
                     (r.is_error() && (c.starts_with("zip-") || c.starts_with("bounds-") ||
                                       c.starts_with("too-large-") || c == "missing-manifest" ||
                                       c == "bad-json" || c == "type-error")) ||
                     (r.is_skip() && c.starts_with("json-too-")),
                 "opening refuses with its own codes");
    if (!alone.ok()) {
      const std::string& a = alone.refusal().code();
      fuzz::expect(a.starts_with("zip-") || a.starts_with("too-large-") || a == "bad-json" ||
                       a.starts_with("json-too-"),
                   "the manifest read refuses with its own codes");
    }
    return;
  }
  std::int64_t total = 0;
  for (const pkg::OpenFile& f : plan.value().files) {
    fuzz::expect(!f.rel.empty(), "an extracted file has a path");
    for (std::size_t at = 0; at <= f.rel.size();) {
      std::size_t end = at;
      while (end < f.rel.size() && f.rel[end] != u'/' && !(win32 && f.rel[end] == u'\\')) ++end;
      fuzz::expect(end > at && f.rel[at] != u'.', "no empty, hidden or climbing segment");
      at = end + 1;
    }
    fuzz::expect(static_cast<std::int64_t>(f.bytes.size()) <= limits.entry_bytes,
                 "an entry stays within its limit");
    total += static_cast<std::int64_t>(f.bytes.size());
  }
  fuzz::expect(total <= limits.total_bytes, "entries stay within the total");
  fuzz::expect(alone.ok() && alone.value().has_value(), "an opened package's manifest reads alone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const fuzz::Bytes rest(data + 1, size - 1);
  if (mode & 2)
    seal(fuzz::as_text(rest), (mode & 4) != 0);
  else
    open(rest, (mode & 1) != 0);
  return 0;
}
