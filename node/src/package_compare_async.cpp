// packageCompareAsync(kind, ...): the host's read, open or seal of a package checked against the
// engine's plans.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "compare_exports.hpp"
#include "compare_readers.hpp"
#include "compare_task.hpp"
#include "js_args.hpp"
#include "morvid/rules/codes.hpp"
#include "morvid/rules/compare.hpp"
#include "verdict_result.hpp"

namespace morvid::bridge {

namespace {

// The host's own open never extracts more than the package limits allow; a want beyond them is
// refused before more of it is copied.
constexpr std::uint32_t kMaxOpenFiles = 2000;
// The byte limit applies to the sum of all extracted files' lengths, not to each file alone.
constexpr std::size_t kMaxOpenBytes = 805306368;

// Order must match the name list given to read_kind below: "read" is index 0, "open" 1, "seal" 2;
// any other result falls to the default case.
enum Kind { kRead, kOpen, kSeal };

// The manifest as pretty JSON text, or the host's failure.
ReadWant read_read_want(ArgReader& args, napi_value v) {
  // A host failure is checked first, so when the host reports one the manifest text is never read.
  if (std::optional<HostFailed> failed = read_host_failed(args, v)) return std::move(*failed);
  return read_text(args, v);
}

// [files: [[name, bytes], ...], manifest text], or the host's failure.
OpenWant read_open_want(ArgReader& args, napi_value v) {
  if (std::optional<HostFailed> failed = read_host_failed(args, v)) return std::move(*failed);
  const std::vector<napi_value> parts = read_tuple(args, v, 2);
  Opened out;
  // Once a refusal is recorded the empty Opened is returned before parts is indexed.
  if (args.refusal()) return out;
  // Running total of the byte lengths of the files accepted so far; it never exceeds
  // kMaxOpenBytes.
  std::size_t total = 0;
  for_each_element(
      args, parts[0],
      [&](napi_value item, std::uint32_t) {
        const std::vector<napi_value> pair = read_tuple(args, item, 2);
        if (args.refusal()) return false;
        Units name = read_text(args, pair[0]);
        if (args.refusal()) return false;
        // The length is checked before read_bytes copies anything, so an oversized file is refused
        // without being copied; with no length known, read_bytes alone decides.
        if (const std::optional<std::size_t> length = buffer_length(args.env(), pair[1])) {
          // Written as a subtraction so the sum cannot overflow: total never exceeds the limit, so
          // the difference cannot wrap. Example: with 800000000 already taken, 5306368 bytes
          // remain, and a 6000000-byte file is refused.
          if (*length > kMaxOpenBytes - total) {
            args.refuse(Refusal::error(code::too_large));
            return false;
          }
          total += *length;
        }
        std::vector<std::uint8_t> bytes = read_bytes(args, pair[1]);
        out.files.push_back(OpenedFile{std::move(name), std::move(bytes)});
        // read_bytes may itself have recorded a refusal; the walk stops on it.
        return !args.refusal();
      },
      kMaxOpenFiles);
  out.manifest = read_text(args, parts[1]);
  return out;
}

// Trace items [frame path, source path, answer, file name]: answer "size" is a found frame,
// "missing" and "unconfined" a frame not found for that reason.
std::vector<SealTraceItem> read_seal_trace(ArgReader& args, napi_value v) {
  std::vector<SealTraceItem> trace;
  for_each_element(args, v, [&](napi_value item, std::uint32_t) {
    // Each trace item must be exactly four strings.
    std::vector<Units> s = read_strings(args, item, 4);
    if (args.refusal()) return false;
    SealTraceItem t;
    t.frame_path = std::move(s[0]);
    // Only "size" fills source_path and file_name; "missing" and "unconfined" leave found false
    // and keep the answer as the reason; any other answer refuses with bad_args and stops the
    // walk.
    if (equals_ascii(s[2], "size")) {
      t.found = true;
      t.source_path = std::move(s[1]);
      t.file_name = std::move(s[3]);
    } else if (equals_ascii(s[2], "missing") || equals_ascii(s[2], "unconfined")) {
      t.reason = std::move(s[2]);
    } else {
      args.refuse(Refusal::error(code::bad_args));
      return false;
    }
    trace.push_back(std::move(t));
    return true;
  });
  return trace;
}

// An Array of two-String Arrays.
std::vector<std::pair<Units, Units>> read_pairs(ArgReader& args, napi_value v) {
  std::vector<std::pair<Units, Units>> out;
  for_each_element(args, v, [&](napi_value item, std::uint32_t) {
    std::vector<Units> s = read_strings(args, item, 2);
    if (args.refusal()) return false;
    out.emplace_back(std::move(s[0]), std::move(s[1]));
    return true;
  });
  return out;
}

// Every argument is read now and moved into the returned closure, which therefore holds no
// JavaScript value; compare_read runs only when the closure is called.
Comparison read_comparison(ArgReader& args, const Napi::CallbackInfo& info) {
  // Kind, package bytes, want.
  need_arguments(info, 3);
  std::vector<std::uint8_t> package = read_bytes(args, info[1]);
  ReadWant want = read_read_want(args, info[2]);
  return [package = std::move(package), want = std::move(want)] {
    return verdict_result(compare_read(package, want));
  };
}

Comparison open_comparison(ArgReader& args, const Napi::CallbackInfo& info) {
  // Kind, package bytes, platform, work directory, want.
  need_arguments(info, 5);
  std::vector<std::uint8_t> package = read_bytes(args, info[1]);
  const bool win32 = read_platform(args, info[2]);
  Units work_dir = read_text(args, info[3]);
  OpenWant want = read_open_want(args, info[4]);
  return [package = std::move(package), win32, work_dir = std::move(work_dir),
          want = std::move(want)] {
    return verdict_result(compare_open(package, win32, work_dir, want));
  };
}

Comparison seal_comparison(ArgReader& args, const Napi::CallbackInfo& info) {
  // Kind, document, trace, manifest, frames, dropped, package bytes.
  need_arguments(info, 7);
  Units document = read_text(args, info[1]);
  std::vector<SealTraceItem> trace = read_seal_trace(args, info[2]);
  SealWant want;
  want.manifest = read_text(args, info[3]);
  want.frames = read_pairs(args, info[4]);
  want.dropped = read_pairs(args, info[5]);
  std::vector<std::uint8_t> package = read_bytes(args, info[6]);
  return [document = std::move(document), trace = std::move(trace), want = std::move(want),
          package = std::move(package)] {
    return verdict_result(compare_seal(document, trace, want, package));
  };
}

}  // namespace

Napi::Value package_compare_async(const Napi::CallbackInfo& info) {
  ArgReader args(info);
  Comparison compare;
  switch (read_kind(args, {"read", "open", "seal"}, "kind must be a string")) {
    case kRead:
      compare = read_comparison(args, info);
      break;
    case kOpen:
      compare = open_comparison(args, info);
      break;
    case kSeal:
      compare = seal_comparison(args, info);
      break;
    default:
      break;  // "bad-args" is recorded; the comparison never runs
  }
  // args goes along with the comparison, carrying whatever refusal the readers recorded.
  return CompareTask::queue(info.Env(), args, std::move(compare));
}

}  // namespace morvid::bridge
