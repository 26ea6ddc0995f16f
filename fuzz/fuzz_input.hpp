// Helpers shared by the fuzz targets: turning raw bytes into the engine's inputs, and stopping
// loudly on a broken promise so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "morvid/rules/val.hpp"

namespace morvid::fuzz {

using Bytes = std::span<const std::uint8_t>;

// A broken promise: prints why and aborts (libFuzzer records the input as a crash).
[[noreturn]] inline void broken(std::string_view why) {
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(why.size()), why.data());
  std::abort();
}

inline void expect(bool ok, std::string_view why) {
  if (!ok) broken(why);
}

inline std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Text in the host's string form. The first byte chooses how the rest is read: odd, as raw
// little-endian UTF-16 units (lone surrogates and all); even, as UTF-8 (the form seeds and
// dictionaries are written in).
inline Units units_of(Bytes b) {
  if (b.empty()) return {};
  const Bytes rest = b.subspan(1);
  if ((b[0] & 1) == 0) return from_utf8(as_text(rest));
  Units out;
  out.reserve(rest.size() / 2);
  for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
    out.push_back(static_cast<char16_t>(rest[i] | (rest[i + 1] << 8)));
  return out;
}

}  // namespace morvid::fuzz
