/*
 * Extracts a package under a working directory. WorkDir parses the directory, decides for each
 * entry name whether it stays inside and what relative path it gets, and rewrites manifest frame
 * paths to full paths under it. open_each loads and bounds-checks the zip, inflates each accepted
 * file and hands it to a TakeFile, then inflates and parses manifest.json last and rewrites its
 * frame paths. All entries draw on one shared byte budget, and an optional InflateGate, used
 * through a per-walk Scratch, bounds the memory that concurrent walks hold. open_plan collects the
 * files; read_manifest reads only the manifest.
 */
#include "package/open.hpp"

#include <algorithm>

#include "documents/pathlex.hpp"
#include "morvid/rules/codes.hpp"
#include "morvid/rules/json.hpp"
#include "formats/inflate.hpp"
#include "package/seal.hpp"
#include "formats/zip_read.hpp"
#include "value/js.hpp"

namespace morvid::pkg {

namespace {

constexpr bool is_ascii_alpha(char16_t u) noexcept {
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

constexpr char16_t lower_ascii(char16_t u) noexcept {
  return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u;
}

// Lowers only ASCII letters in the last five units, so "A.JSON" matches and a name shorter than
// ".json" never does.
bool ends_with_json_ci(UnitsView s) noexcept {
  constexpr UnitsView kJson = u".json";
  if (s.size() < kJson.size()) return false;
  const UnitsView tail = s.substr(s.size() - kJson.size());
  for (std::size_t i = 0; i < kJson.size(); ++i)
    if (lower_ascii(tail[i]) != kJson[i]) return false;
  return true;
}

// The length of a run of units from `from` that are not separators.
std::size_t name_run(UnitsView p, std::size_t from) noexcept {
  std::size_t i = from;
  while (i < p.size() && !morvid::is_sep(p[i])) ++i;
  return i - from;
}

}  // namespace

bool WorkDir::is_sep(char16_t u) const noexcept {
  return win32_ ? morvid::is_sep(u) : is_posix_sep(u);
}

// On Windows a leading slash or backslash counts as absolute, as does a drive letter, colon and
// separator such as "C:\"; "C:x" does not.
bool WorkDir::is_absolute(UnitsView p) const noexcept {
  if (p.empty()) return false;
  if (!win32_) return p[0] == u'/';
  if (p[0] == u'/' || p[0] == u'\\') return true;
  return p.size() >= 3 && is_ascii_alpha(p[0]) && p[1] == u':' && morvid::is_sep(p[2]);
}

Result<WorkDir> WorkDir::make(bool win32, UnitsView path) {
  WorkDir d;
  d.win32_ = win32;
  std::size_t root = 0;
  // Three root shapes are accepted: "/" on POSIX, and "X:\" or "\\server\share\" on Windows; any
  // other shape leaves root at 0 and is refused.
  if (!win32) {
    if (!path.empty() && path[0] == u'/') root = 1;
  } else if (path.size() >= 3 && is_ascii_alpha(path[0]) && path[1] == u':' && path[2] == u'\\') {
    root = 3;
  } else if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    // E.g. "\\srv\sh\x" gives a server run of 3, the share at 6 with length 2, and root 9, leaving
    // "x"; "\\srv\sh" has nothing after the share and is refused.
    const std::size_t server = name_run(path, 2);
    const std::size_t share_at = 2 + server + 1;
    if (server > 0 && share_at <= path.size() && path[2 + server] == u'\\') {
      const std::size_t share = name_run(path, share_at);
      if (share > 0 && share_at + share < path.size() && path[share_at + share] == u'\\')
        root = share_at + share + 1;
    }
  }
  if (root == 0) return Refusal::skip(code::working_dir_shape);
  d.root_ = Units(path.substr(0, root));

  const UnitsView rest = path.substr(root);
  // A trailing separator is refused; repeated separators inside only make empty runs, which add no
  // segment.
  if (!rest.empty() && d.is_sep(rest.back())) return Refusal::skip(code::working_dir_shape);
  for (std::size_t i = 0; i <= rest.size();) {
    std::size_t j = i;
    while (j < rest.size() && !d.is_sep(rest[j])) ++j;
    if (j > i) {
      const UnitsView seg = rest.substr(i, j - i);
      // Dot segments are refused so the stored segments are the literal path that entry names are
      // later compared against.
      if (seg == u"." || seg == u"..") return Refusal::skip(code::working_dir_shape);
      d.segments_.emplace_back(seg);
    }
    i = j + 1;
  }
  if (d.segments_.empty()) return Refusal::skip(code::working_dir_shape);
  // Lowered segments are kept for matching without regard to case; a lowering that changes length
  // would break the unit-by-unit comparison, so it is refused.
  if (win32) {
    for (const Units& seg : d.segments_) {
      Units lower = to_lower(seg);
      if (lower.size() != seg.size()) return Refusal::skip(code::case_fold_length);
      d.lower_segments_.push_back(std::move(lower));
    }
  }
  return d;
}

// Resolves rel over the directory's segments: ".." pops one (never below the root, which is not a
// segment), "." and empty runs vanish; e.g. directory a/b with "../c/./d" gives a/c/d, which
// accept then rejects.
WorkDir::Joined WorkDir::join(UnitsView rel) const {
  Joined out;
  out.segments = segments_;
  for (std::size_t i = 0; i <= rel.size();) {
    std::size_t j = i;
    while (j < rel.size() && !is_sep(rel[j])) ++j;
    const UnitsView seg = rel.substr(i, j - i);
    if (seg == u"..") {
      if (!out.segments.empty()) out.segments.pop_back();
    } else if (!seg.empty() && seg != u".") {
      out.segments.emplace_back(seg);
    }
    i = j + 1;
  }
  out.trailing_separator = !rel.empty() && is_sep(rel.back());
  return out;
}

Result<std::optional<WorkDir::Accepted>> WorkDir::accept(UnitsView name) const {
  using None = std::optional<Accepted>;
  Accepted a;
  a.joined = join(name);
  const std::vector<Units>& segs = a.joined.segments;
  // A name that climbed out of the directory, or leaves it as no prefix, is rejected with an empty
  // result rather than a refusal.
  if (segs.size() < segments_.size()) return None();
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (!win32_) {
      if (segs[i] != segments_[i]) return None();
      continue;
    }
    const Units lower = to_lower(segs[i]);
    if (lower.size() != segs[i].size()) return Refusal::skip(code::case_fold_length);
    if (lower != lower_segments_[i]) return None();
  }
  const char16_t sep = win32_ ? u'\\' : u'/';
  for (std::size_t i = segments_.size(); i < segs.size(); ++i) {
    // A segment below the directory that begins with a dot, such as ".git", rejects the whole
    // name.
    if (segs[i][0] == u'.') return None();
    if (i > segments_.size()) a.rel.push_back(sep);
    a.rel += segs[i];
  }
  // The number of segments below the directory; rewrite_value uses 1 to spot a file lying directly
  // in it.
  a.count = segs.size() - segments_.size();
  if (a.rel.empty() || starts_with_at(a.rel, 0, u"..") || is_absolute(a.rel)) return None();
  return std::optional<Accepted>(std::move(a));
}

Result<std::optional<Units>> WorkDir::accepted_rel(UnitsView name) const {
  MORVID_TRY_INTO(std::optional<Accepted> a, accept(name));
  if (!a) return std::optional<Units>();
  return std::optional<Units>(std::move(a->rel));
}

Result<Units> WorkDir::rewrite_value(UnitsView v) const {
  // Absolute values and values outside the directory become the empty String rather than failing
  // the open.
  if (is_absolute(v)) return Units();
  MORVID_TRY_INTO(std::optional<Accepted> a, accept(v));
  if (!a) return Units();
  const Units& rel = a->rel;
  // A JSON file directly in the directory maps to empty, e.g. "x.json" does while "sub/x.json" and
  // the bare ".json" do not.
  if (a->count == 1 && rel.size() > 4 && ends_with_json_ci(rel)) return Units();
  if (rel.find_first_of(u"~:") != Units::npos) return Units();
  const char16_t sep = win32_ ? u'\\' : u'/';
  // The directory as it was given (a Windows prefix may differ from it in letter case), then
  // the relative path.
  Units out = root_;
  for (const Units& seg : segments_) {
    out += seg;
    out.push_back(sep);
  }
  out += rel;
  if (a->joined.trailing_separator) out.push_back(sep);
  return out;
}

Result<JsVal> parse_manifest(Bytes bytes) {
  return parse_json(zip::utf8_decode(bytes));
}

// A request is clamped to the bound, so one larger than the whole gate still proceeds once nothing
// else is held.
void InflateGate::take(std::int64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  bytes = std::min(bytes, bound_);
  freed_.wait(lock, [&] { return held_ + bytes <= bound_; });
  held_ += bytes;
}

void InflateGate::give(std::int64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Clamped exactly as in take, so each give undoes its matching take; waiters are woken only
    // after the lock is released.
    held_ -= std::min(bytes, bound_);
  }
  freed_.notify_all();
}

namespace {

// The most memory inflating `entry` within `limit` can take: its output cap, or for a short
// stream what deflate can expand it to (with the buffer's doubling), whichever is less.
std::int64_t inflate_share(const zip::Entry& entry, std::int64_t limit) {
  // Entries without data, or not deflated, need no share of the gate.
  if (!entry.has_data || !entry.deflate) return 0;
  constexpr std::int64_t kMaxRatio = 1032;
  const std::int64_t cap = std::max<std::int64_t>(limit, 0) + 2 * zip::kChunkBytes;
  const std::int64_t packed = static_cast<std::int64_t>(entry.data.size());
  // Above cap / 1032 packed bytes the stream could fill the whole cap, so the cap is the share;
  // below it the share is twice the most deflate can expand it, plus one chunk.
  if (packed > cap / kMaxRatio) return cap;
  return std::min(cap, 2 * (packed * kMaxRatio + zip::kChunkBytes));
}

// One walk's scratch buffer and the share of the gate it holds: the buffer is kept from entry to
// entry (it is written again, not faulted in again), and the share grows with the largest entry.
// To grow, the walk gives back what it holds and frees the buffer before waiting, so no walk
// waits while holding anything.
class Scratch {
 public:
  explicit Scratch(InflateGate* gate) : gate_(gate) {}
  ~Scratch() {
    if (gate_ && held_ > 0) gate_->give(held_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Inflates `entry` into the buffer, then hands the bytes to `use`.
  template <class Use>
  std::optional<Refusal> with_entry(const zip::Entry& entry, std::int64_t limit, std::int64_t* budget,
                                    Use&& use) {
    const std::int64_t share = gate_ ? inflate_share(entry, limit) : 0;
    if (share > held_) {
      // Swapping with an empty buffer releases its memory before waiting, where clearing it would
      // keep the capacity.
      zip::ByteBuffer().swap(bytes_);
      if (held_ > 0) gate_->give(held_);
      held_ = 0;
      gate_->take(share);
      held_ = share;
    }
    Result<Bytes> got = zip::inflate_entry_view(entry, limit, budget, bytes_);
    if (!got.ok()) return got.take_refusal();
    // The bytes handed to use may point into bytes_, so they hold only until the next with_entry
    // or until use takes the buffer.
    return use(got.value(), bytes_);
  }

 private:
  InflateGate* gate_;
  std::int64_t held_ = 0;
  zip::ByteBuffer bytes_;
};

}  // namespace

Result<JsVal> open_each(Bytes package, const WorkDir& dir, const zip::Limits& limits,
                        const TakeFile& take, InflateGate* gate) {
  // The size is checked before loading, so an oversized package is never parsed.
  if (static_cast<std::int64_t>(package.size()) > limits.max_package_bytes)
    return Refusal::error(code::too_large_package);
  MORVID_TRY_INTO(zip::Zip z, zip::load(package));
  if (auto r = zip::assert_bounds(z, limits)) return *std::move(r);
  const zip::Entry* manifest = z.find(u"manifest.json");
  // A missing manifest, or one that is a directory, is an error here, whereas read_manifest
  // answers nothing for it.
  if (!manifest || manifest->directory) return Refusal::error(code::missing_manifest);

  std::int64_t budget = limits.total_bytes;
  Scratch scratch(gate);
  for (const auto& [name, entry] : z.files) {
    // The manifest is skipped here and inflated only after every file has been taken.
    if (entry.directory || &entry == manifest) continue;
    MORVID_TRY_INTO(std::optional<Units> rel, dir.accepted_rel(name));
    // Names outside the directory are skipped silently; only a refusal from accept, such as a
    // case-fold length change, stops the walk.
    if (!rel) continue;
    auto use = [&](Bytes bytes, zip::ByteBuffer& buffer) -> std::optional<Refusal> {
      take(std::move(*rel), bytes, buffer);
      return std::nullopt;
    };
    if (auto r = scratch.with_entry(entry, limits.entry_bytes, &budget, use)) return *std::move(r);
  }
  JsVal doc;
  auto parse = [&](Bytes bytes, zip::ByteBuffer&) -> std::optional<Refusal> {
    Result<JsVal> parsed = parse_manifest(bytes);
    if (!parsed.ok()) return parsed.take_refusal();
    doc = std::move(parsed).value();
    return std::nullopt;
  };
  // The manifest draws on the same shared budget as the files, with the limit entry_limit gives
  // its name.
  if (auto r = scratch.with_entry(*manifest, zip::entry_limit(limits, u"manifest.json"), &budget, parse))
    return *std::move(r);
  // Every frame path in the parsed manifest goes through rewrite_value, becoming a full path under
  // the directory or the empty String.
  const PathRewriter rewrite = [&dir](UnitsView v) { return dir.rewrite_value(v); };
  if (auto r = rewrite_frame_paths(doc, rewrite)) return *std::move(r);
  return doc;
}

Result<OpenPlan> open_plan(Bytes package, const WorkDir& dir, const zip::Limits& limits) {
  OpenPlan plan;
  // When the bytes lie in the scratch buffer, the buffer itself moves into the file so the next
  // entry cannot overwrite them; other bytes are kept as a view and must outlive the plan.
  const TakeFile keep = [&plan](Units rel, Bytes bytes, zip::ByteBuffer& scratch) {
    OpenFile f;
    f.rel = std::move(rel);
    if (!bytes.empty() && bytes.data() == scratch.data()) {
      f.owned = std::move(scratch);
      f.bytes = Bytes(f.owned.data(), f.owned.size());
    } else {
      f.bytes = bytes;
    }
    plan.files.push_back(std::move(f));
  };
  // No gate is passed, so this walk takes no share and never waits.
  MORVID_TRY_INTO(plan.manifest, open_each(package, dir, limits, keep));
  return plan;
}

Result<std::optional<JsVal>> read_manifest(Bytes package, const zip::Limits& limits) {
  if (static_cast<std::int64_t>(package.size()) > limits.max_package_bytes)
    return Refusal::error(code::too_large_package);
  MORVID_TRY_INTO(zip::Zip z, zip::load(package));
  const zip::Entry* manifest = z.find(u"manifest.json");
  if (!manifest || manifest->directory) return std::optional<JsVal>();
  // The declared size of a manifest with data is checked against the entry limit before anything
  // is inflated.
  if (manifest->has_data && manifest->size > zip::entry_limit(limits, u"manifest.json"))
    return Refusal::error(code::too_large_manifest);
  zip::ByteBuffer scratch;
  // The host reads the manifest alone, with the fixed manifest limit and no shared budget.
  constexpr std::int64_t kManifestRead = 67108864;
  MORVID_TRY_INTO(Bytes mb, zip::inflate_entry_view(*manifest, kManifestRead, nullptr, scratch));
  MORVID_TRY_INTO(JsVal v, parse_manifest(mb));
  return std::optional<JsVal>(std::move(v));
}

}  // namespace morvid::pkg
