// Encoding and decoding of the event envelope.
#include "morvid/core/envelope.hpp"

#include <type_traits>

#include "wire.hpp"
#include "utf8.hpp"

namespace morvid::core {

namespace {

using wire::put_id;
using wire::put_text;
using wire::put_varint;

bool text_ok(const std::string& s) {
  return is_utf8({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

bool texts_ok(const EventBody& body) {
  if (const auto* m = std::get_if<ModelDefined>(&body))
    return text_ok(m->name) && text_ok(m->maker);
  if (const auto* u = std::get_if<UnitReceived>(&body)) return text_ok(u->serial);
  return true;
}

void put_body(std::vector<std::uint8_t>& out, const EventBody& body) {
  put_varint(out, body.index());
  std::visit(
      [&out](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ModelDefined>) {
          put_id(out, b.model);
          out.push_back(b.tracked ? 1 : 0);
          put_text(out, b.name);
          put_text(out, b.maker);
        } else if constexpr (std::is_same_v<T, ItemDefined>) {
          put_id(out, b.item);
          put_id(out, b.model);
        } else if constexpr (std::is_same_v<T, StockAdjusted>) {
          put_id(out, b.item);
          put_id(out, b.location);
          put_varint(out, wire::zigzag(b.qty));
        } else if constexpr (std::is_same_v<T, StockMoved>) {
          put_id(out, b.item);
          put_id(out, b.from);
          put_id(out, b.to);
          put_varint(out, wire::zigzag(b.qty));
        } else if constexpr (std::is_same_v<T, UnitReceived>) {
          put_id(out, b.unit);
          put_id(out, b.item);
          put_text(out, b.serial);
        } else if constexpr (std::is_same_v<T, UnitMoved> || std::is_same_v<T, UnitRemoved> ||
                             std::is_same_v<T, UnitSeen>) {
          put_id(out, b.unit);
          put_id(out, b.location);
        } else if constexpr (std::is_same_v<T, UnitInstalled>) {
          put_id(out, b.unit);
          put_id(out, b.host);
        } else if constexpr (std::is_same_v<T, UnitAssigned>) {
          put_id(out, b.unit);
          put_id(out, b.assignee);
        } else if constexpr (std::is_same_v<T, UnitUnassigned>) {
          put_id(out, b.unit);
        } else {
          static_assert(std::is_same_v<T, ProcedureLinked>);
          put_id(out, b.item);
          put_id(out, b.lineage);
        }
      },
      body);
}

Fallible<EventBody> read_body(wire::Reader& r) {
  MORVID_TRY_INTO(const std::uint32_t index, r.varint32());
  switch (index) {
    case 0: {
      ModelDefined b;
      MORVID_TRY_INTO(b.model, r.id());
      MORVID_TRY_INTO(b.tracked, r.boolean());
      MORVID_TRY_INTO(b.name, r.text());
      MORVID_TRY_INTO(b.maker, r.text());
      return EventBody(std::move(b));
    }
    case 1: {
      ItemDefined b;
      MORVID_TRY_INTO(b.item, r.id());
      MORVID_TRY_INTO(b.model, r.id());
      return EventBody(b);
    }
    case 2: {
      StockAdjusted b;
      MORVID_TRY_INTO(b.item, r.id());
      MORVID_TRY_INTO(b.location, r.id());
      MORVID_TRY_INTO(b.qty, r.zigzag32());
      return EventBody(b);
    }
    case 3: {
      StockMoved b;
      MORVID_TRY_INTO(b.item, r.id());
      MORVID_TRY_INTO(b.from, r.id());
      MORVID_TRY_INTO(b.to, r.id());
      MORVID_TRY_INTO(b.qty, r.zigzag32());
      return EventBody(b);
    }
    case 4: {
      UnitReceived b;
      MORVID_TRY_INTO(b.unit, r.id());
      MORVID_TRY_INTO(b.item, r.id());
      MORVID_TRY_INTO(b.serial, r.text());
      return EventBody(std::move(b));
    }
    case 5: {
      UnitMoved b;
      MORVID_TRY_INTO(b.unit, r.id());
      MORVID_TRY_INTO(b.location, r.id());
      return EventBody(b);
    }
    case 6: {
      UnitInstalled b;
      MORVID_TRY_INTO(b.unit, r.id());
      MORVID_TRY_INTO(b.host, r.id());
      return EventBody(b);
    }
    case 7: {
      UnitRemoved b;
      MORVID_TRY_INTO(b.unit, r.id());
      MORVID_TRY_INTO(b.location, r.id());
      return EventBody(b);
    }
    case 8: {
      UnitAssigned b;
      MORVID_TRY_INTO(b.unit, r.id());
      MORVID_TRY_INTO(b.assignee, r.id());
      return EventBody(b);
    }
    case 9: {
      UnitUnassigned b;
      MORVID_TRY_INTO(b.unit, r.id());
      return EventBody(b);
    }
    case 10: {
      UnitSeen b;
      MORVID_TRY_INTO(b.unit, r.id());
      MORVID_TRY_INTO(b.location, r.id());
      return EventBody(b);
    }
    case 11: {
      ProcedureLinked b;
      MORVID_TRY_INTO(b.item, r.id());
      MORVID_TRY_INTO(b.lineage, r.id());
      return EventBody(b);
    }
    default:
      return Failure{wire::kBadVariant};
  }
}

}  // namespace

Status encode_envelope(const Envelope& e, std::vector<std::uint8_t>& out) {
  if (!texts_ok(e.body)) return Failure{wire::kBadUtf8};
  out.push_back(e.version);
  put_id(out, e.event_id);
  put_varint(out, e.hlc);
  put_varint(out, e.partition);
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
  MORVID_TRY_INTO(e.version, r.byte());
  MORVID_TRY_INTO(e.event_id, r.id());
  MORVID_TRY_INTO(e.hlc, r.varint64());
  MORVID_TRY_INTO(e.partition, r.varint32());
  MORVID_TRY_INTO(e.body, read_body(r));
  return e;
}

}  // namespace morvid::core
