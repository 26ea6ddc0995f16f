// The pieces of the package comparisons that other comparisons and the tests reuse: failure
// matching, the frame source that replays the host's seal trace, and the cross-read of a sealed
// package. The comparisons themselves are declared in morvid/rules/compare.hpp.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "morvid/rules/compare.hpp"
#include "morvid/rules/result.hpp"
#include "formats/byte_cursor.hpp"
#include "package/seal.hpp"

namespace morvid::pkg {

// The verdict when the engine's run ended with `engine` (nothing: it succeeded) and the host's
// with `host_failed` (nothing: it succeeded). Only the code texts are compared: both failing
// alike agree, differently "error-category"; only the engine "engine-failed-only"; only the host
// "js-failed-only". Both succeeding gives nothing: the results must be compared.
std::optional<Verdict> match_failure(const Refusal* engine, const HostFailed* host_failed);

// A frame source answering from the host's trace: the n-th look-up takes the n-th item, which
// must name the same frame path. A look-up past the end or of another path fails with "missing"
// and marks the trace out of order.
class ReplayFrames : public FrameSource {
 public:
  explicit ReplayFrames(std::span<const SealTraceItem> trace) : trace_(trace) {}
  FrameAnswer look_up(UnitsView frame_path) override;
  // Out of order, or not every item used.
  bool off_trace() const noexcept { return out_of_order_ || next_ != trace_.size(); }

 private:
  std::span<const SealTraceItem> trace_;
  std::size_t next_ = 0;
  bool out_of_order_ = false;
};

// Reads a sealed package back: it must load, hold exactly "frames/" and the frames' names (when
// there are frames) then "manifest.json", in that order, inflate entry by entry within each
// entry's limit and one shared budget of the total limit, and hold the manifest text. The first
// failure as its differ code ("cross-read", "cross-read-names", "cross-read-inflate",
// "cross-read-manifest"), or nothing.
std::optional<std::string> cross_read(zip::Bytes package, const SealWant& want);

}  // namespace morvid::pkg
