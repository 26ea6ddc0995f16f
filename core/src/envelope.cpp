// Encoding and decoding of the event envelope.
#include "morvid/core/envelope.hpp"

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "wire.hpp"
#include "utf8.hpp"

namespace morvid::core {

namespace {

// Each event's fields in wire order: the one list that encoding, decoding and the text check all
// walk, so the directions cannot drift apart. `B` is an event or a const event.
template <class B>
auto fields(B& b) {
  using T = std::remove_const_t<B>;
  // Each branch ties references to the struct's members in wire order, so the same tuple serves
  // for writing into an event and for reading it out. UnitMoved, UnitRemoved and UnitSeen share
  // one layout: unit, then location.
  if constexpr (std::is_same_v<T, ModelDefined>) {
    return std::tie(b.model, b.tracked, b.name, b.maker);
  } else if constexpr (std::is_same_v<T, ItemDefined>) {
    return std::tie(b.item, b.model);
  } else if constexpr (std::is_same_v<T, StockAdjusted>) {
    return std::tie(b.item, b.location, b.qty);
  } else if constexpr (std::is_same_v<T, StockMoved>) {
    return std::tie(b.item, b.from, b.to, b.qty);
  } else if constexpr (std::is_same_v<T, UnitReceived>) {
    return std::tie(b.unit, b.item, b.serial);
  } else if constexpr (std::is_same_v<T, UnitMoved> || std::is_same_v<T, UnitRemoved> ||
                       std::is_same_v<T, UnitSeen>) {
    return std::tie(b.unit, b.location);
  } else if constexpr (std::is_same_v<T, UnitInstalled>) {
    return std::tie(b.unit, b.host);
  } else if constexpr (std::is_same_v<T, UnitAssigned>) {
    return std::tie(b.unit, b.assignee);
  } else if constexpr (std::is_same_v<T, UnitUnassigned>) {
    return std::tie(b.unit);
  } else {
    static_assert(std::is_same_v<T, ProcedureLinked>);
    return std::tie(b.item, b.lineage);
  }
}

// One field's wire form, by its type (see envelope.hpp).
void put_field(std::vector<std::uint8_t>& out, const Id16& v) {
  wire::put_id(out, v);
}
void put_field(std::vector<std::uint8_t>& out, bool v) {
  out.push_back(v ? 1 : 0);
}
// Zigzag maps small negatives to short varints: 0 to 0, -1 to 1, 1 to 2, -2 to 3.
void put_field(std::vector<std::uint8_t>& out, std::int32_t v) {
  wire::put_varint(out, wire::zigzag(v));
}
void put_field(std::vector<std::uint8_t>& out, const std::string& v) {
  wire::put_text(out, v);
}

// Each reader moves the decoded value into the field, or returns the Reader's failure unchanged.
Status read_field(wire::Reader& r, Id16& v) {
  MORVID_TRY_INTO(v, r.id());
  return Status::success();
}
Status read_field(wire::Reader& r, bool& v) {
  MORVID_TRY_INTO(v, r.boolean());
  return Status::success();
}
Status read_field(wire::Reader& r, std::int32_t& v) {
  MORVID_TRY_INTO(v, r.zigzag32());
  return Status::success();
}
Status read_field(wire::Reader& r, std::string& v) {
  MORVID_TRY_INTO(v, r.text());
  return Status::success();
}

// Texts must be UTF-8; other fields always are what they hold.
bool text_ok(const std::string& s) {
  return is_utf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}
// Covers non-text fields. For texts, overload resolution prefers the non-template std::string
// overload.
template <class F>
bool text_ok(const F&) {
  return true;
}

bool texts_ok(const EventBody& body) {
  return std::visit(
      [](const auto& b) {
        return std::apply([](const auto&... f) { return (text_ok(f) && ...); }, fields(b));
      },
      body);
}

// The variant index goes first, then the fields. For UnitSeen that is varint 10, then the unit's
// 16 bytes, then the location's 16 bytes.
void put_body(std::vector<std::uint8_t>& out, const EventBody& body) {
  wire::put_varint(out, body.index());
  std::visit(
      [&out](const auto& b) {
        std::apply([&out](const auto&... f) { (put_field(out, f), ...); }, fields(b));
      },
      body);
}

// Reads the fields of the event at variant index I, stopping at the first failure.
template <std::size_t I>
Fallible<EventBody> read_event(wire::Reader& r) {
  std::variant_alternative_t<I, EventBody> b;
  Status read;
  // The && fold short-circuits, so reading stops at the first failed field and `read` keeps that
  // failure. On success it holds the last field's success.
  std::apply([&](auto&... f) { (void)((read = read_field(r, f)).ok() && ...); }, fields(b));
  MORVID_TRY(std::move(read));
  return EventBody(std::in_place_index<I>, std::move(b));
}

template <std::size_t... I>
constexpr auto event_readers(std::index_sequence<I...>) {
  // A compile-time table of one decoder per variant index, so the index read from the wire selects
  // its decoder directly.
  return std::array<Fallible<EventBody> (*)(wire::Reader&), sizeof...(I)>{&read_event<I>...};
}

Fallible<EventBody> read_body(wire::Reader& r) {
  static constexpr auto kReaders =
      event_readers(std::make_index_sequence<std::variant_size_v<EventBody>>());
  MORVID_TRY_INTO(const std::uint32_t index, r.varint32());
  // Indexes of 12 and above are refused before the table lookup.
  if (index >= kReaders.size()) return Failure{wire::kBadVariant};
  return kReaders[index](r);
}

}  // namespace

Status encode_envelope(const Envelope& e, std::vector<std::uint8_t>& out) {
  // Texts are checked before any byte is appended, which is how a failure leaves `out` untouched.
  if (!texts_ok(e.body)) return Failure{wire::kBadUtf8};
  out.push_back(e.version);
  wire::put_id(out, e.event_id);
  // hlc is written as a 64-bit varint; partition is written as a varint that decode reads back
  // through varint32.
  wire::put_varint(out, e.hlc);
  wire::put_varint(out, e.partition);
  put_body(out, e.body);
  return Status::success();
}

Fallible<std::vector<std::uint8_t>> encode_envelope(const Envelope& e) {
  std::vector<std::uint8_t> out;
  MORVID_TRY(encode_envelope(e, out));
  return out;
}

Fallible<Envelope> decode_envelope(std::span<const std::uint8_t> bytes) {
  wire::Reader r(bytes);
  Envelope e;
  // The version byte is read but not compared with 1, so any value decodes.
  MORVID_TRY_INTO(e.version, r.byte());
  MORVID_TRY_INTO(e.event_id, r.id());
  MORVID_TRY_INTO(e.hlc, r.varint64());
  MORVID_TRY_INTO(e.partition, r.varint32());
  MORVID_TRY_INTO(e.body, read_body(r));
  return e;
}

}  // namespace morvid::core
