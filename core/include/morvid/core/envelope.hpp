// The event envelope: one change of the inventory log, in its compact binary form.
//
// Fields follow one another in declaration order, unnamed and unpadded: unsigned integers as
// little-endian base-128 varints, the signed quantities zigzag-mapped first, booleans as one
// byte 0 or 1, identifiers as 16 raw bytes, texts as a varint byte length and UTF-8 bytes, and
// the body as a varint variant index followed by that variant's fields.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "morvid/core/fallible.hpp"

namespace morvid::core {

using Id16 = std::array<std::uint8_t, 16>;

// Body variants, in variant-index order (0 to 11).
struct ModelDefined {
  Id16 model{};
  bool tracked = false;
  std::string name;
  std::string maker;
  friend bool operator==(const ModelDefined&, const ModelDefined&) = default;
};
struct ItemDefined {
  Id16 item{}, model{};
  friend bool operator==(const ItemDefined&, const ItemDefined&) = default;
};
struct StockAdjusted {
  Id16 item{}, location{};
  std::int32_t qty = 0;  // the change
  friend bool operator==(const StockAdjusted&, const StockAdjusted&) = default;
};
struct StockMoved {
  Id16 item{}, from{}, to{};
  std::int32_t qty = 0;
  friend bool operator==(const StockMoved&, const StockMoved&) = default;
};
struct UnitReceived {
  Id16 unit{}, item{};
  std::string serial;
  friend bool operator==(const UnitReceived&, const UnitReceived&) = default;
};
struct UnitMoved {
  Id16 unit{}, location{};
  friend bool operator==(const UnitMoved&, const UnitMoved&) = default;
};
struct UnitInstalled {
  Id16 unit{}, host{};
  friend bool operator==(const UnitInstalled&, const UnitInstalled&) = default;
};
struct UnitRemoved {
  Id16 unit{}, location{};
  friend bool operator==(const UnitRemoved&, const UnitRemoved&) = default;
};
struct UnitAssigned {
  Id16 unit{}, assignee{};
  friend bool operator==(const UnitAssigned&, const UnitAssigned&) = default;
};
struct UnitUnassigned {
  Id16 unit{};
  friend bool operator==(const UnitUnassigned&, const UnitUnassigned&) = default;
};
struct UnitSeen {
  Id16 unit{}, location{};
  friend bool operator==(const UnitSeen&, const UnitSeen&) = default;
};
struct ProcedureLinked {
  Id16 item{}, lineage{};
  friend bool operator==(const ProcedureLinked&, const ProcedureLinked&) = default;
};

// The variant index of a body is its position in this list.
using EventBody = std::variant<ModelDefined, ItemDefined, StockAdjusted, StockMoved, UnitReceived,
                               UnitMoved, UnitInstalled, UnitRemoved, UnitAssigned, UnitUnassigned,
                               UnitSeen, ProcedureLinked>;

struct Envelope {
  std::uint8_t version = 1;  // writers put 1
  Id16 event_id{};
  std::uint64_t hlc = 0;  // time count in the upper 48 bits, counter in the lower 16
  std::uint32_t partition = 0;
  EventBody body;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Appends the envelope's encoding to `out`. Fails (leaving `out` as it was) only when a text is
// not valid UTF-8, since such an envelope could never be decoded again.
Status encode_envelope(const Envelope& envelope, std::vector<std::uint8_t>& out);

// The envelope's encoding, or the failure of encode_envelope.
Fallible<std::vector<std::uint8_t>> encode_envelope(const Envelope& envelope);

// Decodes an envelope from the front of `bytes`. Total on any input: a shortage, an over-long
// or overflowing varint, a boolean byte other than 0 or 1, a text that is not UTF-8 or a variant
// index of 12 or more gives a Failure with a sentence saying which. Bytes after a complete
// envelope are not examined.
Fallible<Envelope> decode_envelope(std::span<const std::uint8_t> bytes);

}  // namespace morvid::core
