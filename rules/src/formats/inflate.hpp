// Inflating one file-map entry under the package limits, with the host's streaming semantics:
// output is produced and counted in chunks of 16,384 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "morvid/rules/result.hpp"
#include "formats/byte_buffer.hpp"
#include "formats/zip_read.hpp"

namespace morvid::zip {

inline constexpr std::int64_t kChunkBytes = 16384;

// The entry's bytes, at most `limit` of them.
//
// An entry without data gives no bytes and leaves the budget alone. Otherwise the bytes
// (stored data as it is, or deflate data inflated as raw DEFLATE) are counted in chunks of
// 16,384 bytes: a chunk that would take the count past `limit` gives "too-large-entry"; when a
// budget is given it is decreased by each chunk, and a negative budget gives
// "too-large-total" (the budget keeps what was taken). A deflate stream is inflated to at most
// (min(limit, max(budget, 0)) + 32768) bytes rounded down to a chunk multiple (at least one
// chunk, so a negative limit is still seen failing); output of a stream that fails, runs out of
// input or reaches that cap is cut down to a chunk multiple, while a stream that ends normally
// keeps all of its output. Finally the length must equal the declared size, else
// "zip-size-mismatch" (also the outcome for most damaged streams).
// All codes are Refusal::error. Memory stays within that cap. The stream is inflated straight
// into the returned buffer (sized by the declared size when that is within the cap).
Result<ByteBuffer> inflate_entry(const Entry& entry, std::int64_t limit,
                                                std::int64_t* budget = nullptr);

// inflate_entry without copying stored data: the same checks and outcomes, but the bytes are a
// view into the archive (stored) or into `scratch` (deflate, which receives the output).
Result<Bytes> inflate_entry_view(const Entry& entry, std::int64_t limit, std::int64_t* budget,
                                 ByteBuffer& scratch);

}  // namespace morvid::zip
