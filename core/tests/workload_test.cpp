/*
 * Pins the generated workload: each event number always gives the same event, event ids sort in
 * byte order with the version-7 and variant bits set, body kinds switch at fixed event numbers,
 * and events in the mixed phase refer only to units, items and locations that exist.
 */
#include "spike/workload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace morvid::core::workload {
namespace {

TEST(Workload, EventIdentifiersGrowInByteOrderAndLookLikeVersion7) {
  Id16 previous = event_id(0);
  // The numbers straddle byte boundaries (255/256, 65535/65536), so ordering is checked where a
  // carry moves into the next byte.
  for (std::uint64_t i : {1ULL, 2ULL, 255ULL, 256ULL, 65535ULL, 65536ULL, 999999ULL, 9999999ULL}) {
    const Id16 id = event_id(i);
    EXPECT_TRUE(
        std::lexicographical_compare(previous.begin(), previous.end(), id.begin(), id.end()))
        << i;
    // The high nibble of byte 6 holds the UUID version (7), and the top two bits of byte 8 hold
    // the variant (binary 10).
    EXPECT_EQ(id[6] >> 4, 7) << i;
    EXPECT_EQ(id[8] >> 6, 2) << i;
    previous = id;
  }
}

TEST(Workload, ClockPartitionAndPhasesFollowTheEventNumber) {
  for (std::uint64_t i : {0ULL, 1ULL, 39ULL, 40ULL, 65535ULL, 65536ULL, 200001ULL}) {
    const Envelope e = event(i);
    EXPECT_EQ(e.version, 1);
    // The low 16 bits of the clock equal the low 16 bits of the number; 65536 gives 0 there, yet
    // the clock still grows.
    EXPECT_EQ(e.hlc & 0xFFFF, i & 0xFFFF);
    EXPECT_LT(hlc(i), hlc(i + 1));
    EXPECT_EQ(e.partition, i % 40);
    EXPECT_EQ(e.event_id, event_id(i));
  }
  EXPECT_EQ(event(0).body.index(), 0u);
  EXPECT_EQ(event(1999).body.index(), 0u);
  EXPECT_EQ(event(2000).body.index(), 1u);
  EXPECT_EQ(event(3999).body.index(), 1u);
  // Body kind 0 covers events 0–1999, kind 1 covers 2000–3999, kind 11 covers 4000–4999, and kind
  // 4 runs from 5000 through 154999.
  EXPECT_EQ(event(4000).body.index(), 11u);
  EXPECT_EQ(event(4999).body.index(), 11u);
  EXPECT_EQ(event(5000).body.index(), 4u);
  EXPECT_EQ(event(154999).body.index(), 4u);
  EXPECT_EQ(std::get<UnitReceived>(event(5000 + 1501).body).item, item_id(1));
}

TEST(Workload, SameNumberSameEvent) {
  for (std::uint64_t i : {0ULL, 3000ULL, 4500ULL, 100000ULL, 160000ULL, 999999ULL}) {
    EXPECT_EQ(event(i), event(i)) << i;
  }
}

TEST(Workload, SerialsHaveTheirShape) {
  std::unordered_set<std::string> seen;
  for (std::uint64_t u = 0; u < kUnits; ++u) {
    const std::string s = serial(u);
    ASSERT_EQ(s.size(), 12u);
    ASSERT_EQ(s.substr(0, 2), "SN");
    ASSERT_EQ(s.find_first_not_of("0123456789ABCDEFGHJKLMNPQRSTVWXZ", 2), std::string::npos) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), kUnits) << "no two units share a serial";
}

TEST(Workload, MixedEventsReferToObjectsTheLogDefines) {
  std::unordered_set<std::int64_t> units, items, locations;
  for (std::uint64_t n = 0; n < kUnits; ++n) units.insert(as_int(unit_id(n)));
  for (std::uint64_t n = 0; n < kItems; ++n) items.insert(as_int(item_id(n)));
  for (std::uint64_t n = 0; n < kLocations; ++n) locations.insert(as_int(location_id(n)));
  ASSERT_EQ(units.size(), kUnits);
  std::set<std::size_t> kinds;
  for (std::uint64_t i = kFirstMixed; i < kFirstMixed + 20000; ++i) {
    const EventBody b = event(i).body;
    kinds.insert(b.index());
    std::visit(
        [&](const auto& body) {
          using T = std::decay_t<decltype(body)>;
          if constexpr (std::is_same_v<T, StockAdjusted>) {
            EXPECT_TRUE(items.count(as_int(body.item)) && locations.count(as_int(body.location)));
          } else if constexpr (std::is_same_v<T, StockMoved>) {
            EXPECT_TRUE(items.count(as_int(body.item)));
            EXPECT_NE(body.from, body.to);
            EXPECT_GT(body.qty, 0);
          } else if constexpr (std::is_same_v<T, UnitInstalled>) {
            EXPECT_TRUE(units.count(as_int(body.unit)) && units.count(as_int(body.host)));
          } else if constexpr (requires { body.unit; }) {
            EXPECT_TRUE(units.count(as_int(body.unit)));
          } else {
            ADD_FAILURE() << "kind " << b.index() << " in the mixed phase";
          }
        },
        b);
  }
  // 20000 mixed events cover exactly these eight kinds and none of kinds 0, 1, 4 or 11.
  EXPECT_EQ(kinds, (std::set<std::size_t>{2, 3, 5, 6, 7, 8, 9, 10}));
}

TEST(Workload, UnitsReceivedByCount) {
  EXPECT_EQ(units_received(0), 0u);
  EXPECT_EQ(units_received(5000), 0u);
  // One unit is counted for each event past the first 5000, up to 150000, which is reached at
  // event 155000.
  EXPECT_EQ(units_received(5001), 1u);
  EXPECT_EQ(units_received(155000), 150000u);
  EXPECT_EQ(units_received(1000000), 150000u);
}

TEST(Workload, IdentifiersAreKeptAsTheirFirstEightBytesLittleEndian) {
  Id16 id{};
  id[0] = 0x01;
  id[7] = 0x80;
  id[8] = 0xFF;
  // Byte 0 is the lowest byte and byte 7 the highest, and byte 8 is ignored; 0x80 in the top byte
  // makes the value negative.
  EXPECT_EQ(as_int(id), static_cast<std::int64_t>(0x8000000000000001ULL));
}

}  // namespace
}  // namespace morvid::core::workload
