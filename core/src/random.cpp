// The operating system's random source.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "morvid/core/seal.hpp"
#include "random.hpp"

namespace morvid::core {

Status fill_random(std::span<std::uint8_t> out) {
  // getentropy serves at most 256 bytes a call and exists on both Linux and macOS.
  constexpr std::size_t kChunk = 256;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t n = std::min(kChunk, out.size() - done);
    if (::getentropy(out.data() + done, n) != 0) {
      if (errno == EINTR) continue;
      return Failure{kRandomFailed};
    }
    done += n;
  }
  return Status::success();
}

}  // namespace morvid::core
