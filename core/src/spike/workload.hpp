// The benchmark's workload: event number i always gives the same envelope.
//
// Numbers 0-1,999 define models, 2,000-3,999 define items, 4,000-4,999 link items to procedure
// lineages, 5,000-154,999 receive one unit each, and later numbers draw a mix of stock and unit
// events. Object identifiers come from splitmix64 mixing of a per-kind constant and the object's
// number. Event identifiers are time-ordered in the manner of version-7 UUIDs (a millisecond
// count in the leading bytes), so that each new identifier sorts after all earlier ones and the
// UNIQUE index on them grows at its right edge instead of splitting pages all over the tree.
#pragma once

#include <cstdint>
#include <string>

#include "morvid/core/envelope.hpp"

namespace morvid::core::workload {

inline constexpr std::uint64_t kModels = 2'000;
inline constexpr std::uint64_t kItems = 2'000;
inline constexpr std::uint64_t kLinks = 1'000;
inline constexpr std::uint64_t kUnits = 150'000;
inline constexpr std::uint64_t kItemsWithUnits = 1'500;
inline constexpr std::uint64_t kLocations = 50;
inline constexpr std::uint64_t kAssignees = 400;
inline constexpr std::uint32_t kPartitions = 40;

inline constexpr std::uint64_t kFirstItem = kModels;               // 2,000
inline constexpr std::uint64_t kFirstLink = kFirstItem + kItems;   // 4,000
inline constexpr std::uint64_t kFirstUnit = kFirstLink + kLinks;   // 5,000
inline constexpr std::uint64_t kFirstMixed = kFirstUnit + kUnits;  // 155,000

// Milliseconds since the Unix epoch of event 0 (2026-01-01T00:00:00Z); event i happens i ms later.
inline constexpr std::uint64_t kEpochMs = 1'767'225'600'000ULL;

Id16 model_id(std::uint64_t n);
Id16 item_id(std::uint64_t n);
Id16 unit_id(std::uint64_t n);
Id16 location_id(std::uint64_t n);
Id16 lineage_id(std::uint64_t n);
Id16 assignee_id(std::uint64_t n);

Id16 event_id(std::uint64_t i);
std::uint64_t hlc(std::uint64_t i);  // (kEpochMs + i) << 16 | (i & 0xFFFF)
inline std::uint32_t partition(std::uint64_t i) {
  return static_cast<std::uint32_t>(i % kPartitions);
}

// "SN" followed by 10 characters of "0123456789ABCDEFGHJKLMNPQRSTVWXZ".
std::string serial(std::uint64_t unit_number);

// Units received by the first `count` events.
std::uint64_t units_received(std::uint64_t count);

// The envelope of event number i.
Envelope event(std::uint64_t i);

// The 64-bit integer under which an identifier is kept in INTEGER columns: its first 8 bytes,
// little-endian.
std::int64_t as_int(const Id16& id);

}  // namespace morvid::core::workload
