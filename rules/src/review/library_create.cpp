// The library-creation machine, its id minting and the ISO time text of its identity record.
#include "review/library_create.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "value/civil_date.hpp"
#include "value/js.hpp"
#include "dispatch/rule.hpp"

namespace morvid {

namespace {

// Dates run over ±10^8 days around 1970, as ECMAScript time values do.
constexpr double kMaxTime = 8.64e15;
// Milliseconds in a day.
constexpr std::int64_t kDayMs = 86400000;

int hex_value(char16_t u) noexcept {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The size check turns starts_with_at_ci's prefix test into whole-text equality, ignoring ASCII
// case.
bool equal_ascii_ci(UnitsView a, std::string_view b) noexcept {
  return a.size() == b.size() && starts_with_at_ci(a, 0, b);
}

// One state of the identity record, as the host reported it.
struct Identity {
  std::string_view state;  // "ready", "absent", "invalid", "refused" or "deferred"
  JsVal id;                // with "ready"
  JsVal created_at;        // with "ready": the String, else Null
};

constexpr std::array<std::string_view, 5> kStates = {"ready", "absent", "invalid", "refused",
                                                     "deferred"};

// Asks "read"; an answer of any other shape, or a "ready" one without a valid id, diverges.
Identity read_identity(Io& io) {
  // Walks the five known states; a state other than "ready" returns with id and createdAt left
  // Undefined.
  JsVal answer = io.ask("read");
  const JsVal& state = get(answer, "state");
  for (std::string_view s : kStates) {
    if (!is_string_eq(state, s)) continue;
    if (s != "ready") return {s, JsVal(), JsVal()};
    const Units* id = get(answer, "id").if_string();
    if (!id || !is_library_id(*id)) diverge();
    const JsVal& created = get(answer, "createdAt");
    // A createdAt that is not a String becomes Null.
    return {s, JsVal::string(*id), created.is_string() ? created : JsVal::null()};
  }
  // A state outside the five diverges.
  diverge();
}

JsVal settled(std::string_view end, Identity found) {
  return obj({{"end", JsVal::ascii(end)},
              {"id", std::move(found.id)},
              {"createdAt", std::move(found.created_at)}});
}

// The lost end is settled's three keys plus ours, the id this device minted.
JsVal lost(Identity found, const std::string& ours) {
  JsVal end = settled("lost", std::move(found));
  end.as_object().push_back({ascii_units("ours"), JsVal::ascii(ours)});
  return end;
}

JsVal not_established(std::string_view state, const std::optional<std::string>& placed) {
  JsVal end = obj({{"end", JsVal::ascii("not-established")}, {"state", JsVal::ascii(state)}});
  if (placed) end.as_object().push_back({ascii_units("ours"), JsVal::ascii(*placed)});
  return end;
}

// Neither value ever needs an escape: the id is hexadecimal and dashes, the time ASCII digits.
std::string identity_text(const std::string& id, const std::string& created_at) {
  return R"({"id":")" + id + R"(","createdAt":")" + created_at + R"("})";
}

}  // namespace

// Checks the 8-4-4-4-12 shape: dashes at 8, 13, 18 and 23, a 4 at 14, one of 8, 9, a or b at 19,
// hexadecimal digits elsewhere.
bool is_library_id(UnitsView s) noexcept {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (u != u'-') return false;
    } else if (i == 14) {
      if (u != u'4') return false;
    } else if (i == 19) {
      if (!(u == u'8' || u == u'9' || u == u'a' || u == u'b' || u == u'A' || u == u'B'))
        return false;
    } else if (hex_value(u) < 0) {
      return false;
    }
  }
  return true;
}

// Reads the 32 digits as 16 bytes, each pair high nibble first; any non-hex digit or any other
// length gives nullopt.
std::optional<std::string> mint_library_id(UnitsView hex) {
  if (hex.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  // Byte 6 lands at text positions 14 and 15 and byte 8 at 19 and 20, so these masks make every
  // minted id pass is_library_id.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kDigits[bytes[i] >> 4];
    id += kDigits[bytes[i] & 0x0F];
  }
  return id;
}

std::string iso_time(double ms) {
  // The negated test also catches NaN, which fails every comparison.
  if (!(std::fabs(ms) <= kMaxTime)) ms = 0;  // outside the contract; keeps the text defined
  const auto t = static_cast<std::int64_t>(std::trunc(ms));
  std::int64_t days = t / kDayMs;
  std::int64_t in_day = t % kDayMs;
  // Division truncates toward zero, so a negative time borrows a day: t = -1 gives days 0 and
  // in_day -1, then days -1 and in_day 86,399,999, printed as 1969-12-31T23:59:59.999Z.
  if (in_day < 0) {
    in_day += kDayMs;
    --days;
  }
  const CivilDate d = civil_from_days(days);
  char year[16];
  // Years 0 to 9999 print with four digits; others get a sign and six, such as -000001 or +010000.
  if (d.year >= 0 && d.year <= 9999)
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(d.year));
  else
    std::snprintf(year, sizeof year, "%c%06lld", d.year < 0 ? '-' : '+',
                  static_cast<long long>(d.year < 0 ? -d.year : d.year));
  char text[48];
  std::snprintf(text, sizeof text, "%s-%02d-%02dT%02d:%02d:%02d.%03dZ", year, d.month, d.day,
                static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
                static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
  return text;
}

// Reads the identity, tries to place a minted one only when it is absent, then reads again; the
// second read decides the end.
JsVal create_library(const JsVal& /*input*/, Io& io) {
  const Identity first = read_identity(io);
  if (first.state == "ready") return settled("existing", first);
  if (first.state != "absent") return not_established(first.state, std::nullopt);

  std::optional<std::string> ours;
  bool placed = false;
  bool link_exists = false;
  // If mkdir-parent fails, nothing is minted or written, ours stays empty and the second read
  // decides alone.
  if (is_string_eq(io.ask("mkdir-parent"), "ok")) {
    const JsVal random = io.ask("random");
    const Units* hex = random.if_string();
    ours = hex ? mint_library_id(*hex) : std::nullopt;
    if (!ours) diverge();

    const JsVal now = io.ask("now");
    // The clock must be a Number within the same bound iso_time accepts.
    if (!now.is_number() || !(std::fabs(now.as_number()) <= kMaxTime)) diverge();

    const JsVal written =
        io.ask("write-tmp", JsVal::ascii(identity_text(*ours, iso_time(now.as_number()))));
    // Only a link "ok", or a successful rename after "unsupported", counts as placed; "exists"
    // records that another record already holds the place.
    if (is_string_eq(written, "ok")) {
      const JsVal link = io.ask("link");
      if (is_string_eq(link, "ok"))
        placed = true;
      else if (is_string_eq(link, "exists"))
        link_exists = true;
      else if (is_string_eq(link, "unsupported"))
        placed = is_string_eq(io.ask("rename"), "ok");
    }
    // Asked after any write attempt, whether or not the link succeeded.
    io.ask("remove-tmp");  // its answer does not matter
  }

  Identity last = read_identity(io);
  // ours is reported here only when this device placed its record.
  if (last.state != "ready") return not_established(last.state, placed ? ours : std::nullopt);
  if (!ours) return settled("existing", std::move(last));
  // created needs the record read back to equal ours, ignoring case, and the link not to have
  // answered "exists"; a matching id after "exists" still ends lost.
  if (!link_exists && equal_ascii_ci(last.id.as_string(), *ours))
    return settled("created", std::move(last));
  return lost(std::move(last), *ours);
}

}  // namespace morvid
