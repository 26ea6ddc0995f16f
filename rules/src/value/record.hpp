// Library records: the append-only log entries named by their logical clock and hash.
#pragma once

#include <optional>
#include <string>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

inline constexpr std::size_t kMaxEdges = 100000;

// An Array of at most 100,000 edges, each reduced to { version_id, parent_version_id, seq }
// with a missing parent written as Null; nullopt when any element is not a valid edge.
std::optional<JsVal> normalize_edges(const JsVal& v);

// { hash, name, body } for the record fields, or nullopt when no record can be made.
std::optional<JsVal> make_record(const JsVal& fields);

// The record file name: lc padded to 12 digits, "-", the hash, ".json".
std::string record_file_name(double lc, const std::string& hash);

// Checks a record file against its own name (when `name` is a String) and reads it:
// { ok: true, record } or { ok: false, reason }. Refusals: skip "record-name-type" for a name
// that is neither a String nor falsy; skip "json-too-large" / "json-too-deep".
Result<JsVal> parse_record(const JsVal& name, UnitsView text);

}  // namespace morvid
