/*
 * Generates the benchmark's event log deterministically: event(i) depends only on i, so any range
 * of events can be rebuilt on demand. Object identifiers hash a per-kind constant plus the
 * object's number through splitmix64. Event identifiers and clock values rise with i. body(i)
 * picks the event kind from the numbered block that i falls in, and past the fixed blocks it draws
 * from a per-event SplitMix64 stream. as_int gives the key that the projections store.
 */
#include "spike/workload.hpp"

#include <cstring>

#include "splitmix.hpp"

namespace morvid::core::workload {

namespace {

// Per-kind constants that keep the identifier spaces of different kinds apart.
constexpr std::uint64_t kModelKind = 0x6D6F64656C000000ULL;     // "model"
constexpr std::uint64_t kItemKind = 0x6974656D00000000ULL;      // "item"
constexpr std::uint64_t kUnitKind = 0x756E697400000000ULL;      // "unit"
constexpr std::uint64_t kLocationKind = 0x6C6F636174000000ULL;  // "locat"
constexpr std::uint64_t kLineageKind = 0x6C696E6561676500ULL;   // "lineage"
constexpr std::uint64_t kAssigneeKind = 0x6173736967000000ULL;  // "assig"
constexpr std::uint64_t kEventKind = 0x6576656E74000000ULL;     // "event"
constexpr std::uint64_t kSerialKind = 0x73657269616C0000ULL;    // "serial"
constexpr std::uint64_t kMixKind = 0x6D69780000000000ULL;       // "mix"

void put_le(std::uint8_t* p, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

Id16 object_id(std::uint64_t kind, std::uint64_t n) {
  // splitmix64_mix is a bijection, so distinct numbers of one kind never share their first
  // 8 bytes (the INTEGER key of the projections).
  const std::uint64_t hi = splitmix64_mix(kind + n);
  // lo is a function of hi alone, so two identifiers of one kind differ in all 16 bytes exactly
  // when their first 8 bytes differ.
  const std::uint64_t lo = splitmix64_mix(hi ^ kind);
  Id16 id;
  put_le(id.data(), hi);
  put_le(id.data() + 8, lo);
  return id;
}

}  // namespace

Id16 model_id(std::uint64_t n) {
  return object_id(kModelKind, n);
}
Id16 item_id(std::uint64_t n) {
  return object_id(kItemKind, n);
}
Id16 unit_id(std::uint64_t n) {
  return object_id(kUnitKind, n);
}
Id16 location_id(std::uint64_t n) {
  return object_id(kLocationKind, n);
}
Id16 lineage_id(std::uint64_t n) {
  return object_id(kLineageKind, n);
}
Id16 assignee_id(std::uint64_t n) {
  return object_id(kAssigneeKind, n);
}

Id16 event_id(std::uint64_t i) {
  // Version-7 layout: 48-bit big-endian milliseconds, version nibble 7, 12 bits, variant bits
  // 10, 62 bits; the non-time bits are mixed from the event number.
  const std::uint64_t ms = kEpochMs + i;
  const std::uint64_t r = splitmix64_mix(kEventKind + i);
  Id16 id;
  // The milliseconds are written most significant byte first, so byte order follows numeric order
  // and event i+1 sorts after event i.
  for (int k = 0; k < 6; ++k) id[k] = static_cast<std::uint8_t>(ms >> (8 * (5 - k)));
  id[6] = static_cast<std::uint8_t>(0x70 | ((r >> 60) & 0x0F));
  id[7] = static_cast<std::uint8_t>(r >> 52);
  // Byte 8 keeps its top two bits as the variant 10 and takes r's six low bits. Bytes 9 to 15 take
  // r's bytes 1 to 7.
  id[8] = static_cast<std::uint8_t>(0x80 | (r & 0x3F));
  for (int k = 9; k < 16; ++k) id[k] = static_cast<std::uint8_t>(r >> (8 * (k - 8)));
  return id;
}

// The millisecond part already rises by one per event, so hlc strictly increases with i. Example:
// hlc(1) = ((kEpochMs + 1) << 16) | 1.
std::uint64_t hlc(std::uint64_t i) {
  return ((kEpochMs + i) << 16) | (i & 0xFFFF);
}

// Each of the 10 characters takes the next 5 bits of the mixed value, lowest bits first, so 50 of
// the 64 bits are used.
std::string serial(std::uint64_t unit_number) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTVWXZ";
  std::uint64_t bits = splitmix64_mix(kSerialKind + unit_number);
  std::string s = "SN";
  for (int k = 0; k < 10; ++k) {
    s.push_back(kAlphabet[bits & 31]);
    bits >>= 5;
  }
  return s;
}

// Events kFirstUnit to kFirstMixed - 1 each receive one unit. A count of 5,000 gives 0, 5,001
// gives 1, and any count from 155,000 on gives all 150,000.
std::uint64_t units_received(std::uint64_t count) {
  if (count <= kFirstUnit) return 0;
  const std::uint64_t n = count - kFirstUnit;
  return n < kUnits ? n : kUnits;
}

namespace {

// pick splits 100 into 20% adjustments, 10% moves between locations, 15% unit moves, 5% installs,
// 5% removals, 10% assignments, 5% unassignments and 30% sightings. a, b and c are reused across
// the branches.
EventBody mixed_body(std::uint64_t i) {
  SplitMix64 rng(kMixKind + (i << 3));
  const std::uint64_t pick = rng.next() % 100;
  const std::uint64_t a = rng.next(), b = rng.next(), c = rng.next();
  const Id16 unit = unit_id(a % kUnits);
  const Id16 location = location_id(b % kLocations);
  if (pick < 20) {  // mostly deliveries, sometimes write-offs
    // c % 41 - 10 spans -10 to 30, with 30 positive values, 10 negative values and one zero.
    return StockAdjusted{item_id(a % kItems), location, static_cast<std::int32_t>(c % 41) - 10};
  }
  if (pick < 30) {
    const std::uint64_t from = b % kLocations;
    // Adding 1 to 49 before reducing mod 50 never gives back from. Example: from 49 with c % 49 =
    // 0 gives to = 0.
    const std::uint64_t to = (from + 1 + c % (kLocations - 1)) % kLocations;
    return StockMoved{item_id(a % kItems), location_id(from), location_id(to),
                      static_cast<std::int32_t>(1 + (c >> 32) % 20)};
  }
  if (pick < 45) return UnitMoved{unit, location};
  if (pick < 50) return UnitInstalled{unit, unit_id(c % kUnits)};
  if (pick < 55) return UnitRemoved{unit, location};
  if (pick < 65) return UnitAssigned{unit, assignee_id(c % kAssignees)};
  if (pick < 70) return UnitUnassigned{unit};
  return UnitSeen{unit, location};
}

// Models come first, with every fourth one (i % 4 == 0) getting a false flag. Item n uses model n
// % 2,000. Link n joins item 2n % 2,000 to lineage n. Unit u belongs to item u % 1,500, so only
// the first 1,500 items receive units.
EventBody body(std::uint64_t i) {
  if (i < kFirstItem) {
    return ModelDefined{model_id(i), i % 4 != 0, "Model " + std::to_string(i),
                        "Maker " + std::to_string(i % 37)};
  }
  if (i < kFirstLink) {
    const std::uint64_t n = i - kFirstItem;
    return ItemDefined{item_id(n), model_id(n % kModels)};
  }
  if (i < kFirstUnit) {
    const std::uint64_t n = i - kFirstLink;
    return ProcedureLinked{item_id((n * 2) % kItems), lineage_id(n)};
  }
  if (i < kFirstMixed) {
    const std::uint64_t u = i - kFirstUnit;
    return UnitReceived{unit_id(u), item_id(u % kItemsWithUnits), serial(u)};
  }
  return mixed_body(i);
}

}  // namespace

Envelope event(std::uint64_t i) {
  Envelope e;
  e.version = 1;
  e.event_id = event_id(i);
  e.hlc = hlc(i);
  e.partition = partition(i);
  e.body = body(i);
  return e;
}

// Reads bytes 7 down to 0, making byte 0 the least significant, which matches put_le. An
// identifier with the top bit set becomes a negative key.
std::int64_t as_int(const Id16& id) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | id[k];
  return static_cast<std::int64_t>(v);
}

}  // namespace morvid::core::workload
