// The JSON reader, both entry points: a whole document (parse_json) and one value from a
// position (parse_json_value), on texts within and beyond the reader's limits.
//
// Input: a mode byte, then the text (see units_of). Mode bit 1 amplifies the text so that the
// limits are reachable from small inputs: the text A\x01B\x01C becomes A, then B repeated
// 4096 x (mode >> 2) times (B at most 16 units), then C.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "morvid/rules/json.hpp"

namespace {

using namespace morvid;

bool known_refusal(const Refusal& r) {
  return (r.is_error() && r.code() == "bad-json") ||
         (r.is_skip() && (r.code() == "json-too-large" || r.code() == "json-too-deep"));
}

// Equality of a value with its reading after a write: JSON text has no infinities, which the
// writer gives as null (as JSON.stringify does).
bool same_after_write(const JsVal& a, const JsVal& b) {
  if (const double* d = a.if_number(); d && !std::isfinite(*d)) return b.is_null();
  if (a.tag() != b.tag()) return false;
  if (const Array* x = a.if_array()) {
    const Array& y = b.as_array();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i)
      if (!same_after_write((*x)[i], y[i])) return false;
    return true;
  }
  if (const Object* x = a.if_object()) {
    const Object& y = b.as_object();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i)
      if ((*x)[i].key != y[i].key || !same_after_write((*x)[i].value, y[i].value)) return false;
    return true;
  }
  return a == b;
}

Units amplified(const Units& text, unsigned times) {
  const std::size_t a = text.find(u'\x01');
  const std::size_t b = a == Units::npos ? Units::npos : text.find(u'\x01', a + 1);
  if (b == Units::npos) return text;
  const Units middle = text.substr(a + 1, b - a - 1);
  if (middle.size() > 16) return text;  // keeps an amplified text within a few MiB
  Units out = text.substr(0, a);
  out.reserve(out.size() + middle.size() * times + (text.size() - b));
  for (unsigned i = 0; i < times; ++i) out += middle;
  out += text.substr(b + 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Bytes bytes(data, size);
  Units text = fuzz::units_of(bytes);
  if (size > 0 && (data[0] & 2)) text = amplified(text, 4096u * (data[0] >> 2));

  // Whole document.
  Result<JsVal> whole = parse_json(text);
  if (whole.ok()) {
    // What the host writes back reads again to the same value.
    Result<JsVal> again = parse_json(from_utf8(stringify_pretty(whole.value())));
    fuzz::expect(again.ok() && same_after_write(whole.value(), again.value()), "written text reads back");
  } else {
    fuzz::expect(known_refusal(whole.refusal()), "whole-document refusal is a reader code");
  }

  // One value at a time from the start, as a stream of values.
  std::size_t pos = 0;
  for (int n = 0; n < 64 && pos < text.size(); ++n) {
    const std::size_t start = pos;
    Result<JsVal> one = parse_json_value(text, pos);
    if (!one.ok()) {
      fuzz::expect(known_refusal(one.refusal()), "value refusal is a reader code");
      break;
    }
    fuzz::expect(pos > start && pos <= text.size(), "position moves forward within the text");
    // The first value agrees with the whole-document reading when only whitespace follows.
    if (n == 0 && whole.ok()) fuzz::expect(one.value() == whole.value(), "entry points agree");
    if (n == 0) {
      // The text up to the position is itself a whole document with that value.
      Result<JsVal> prefix = parse_json(UnitsView(text).substr(0, pos));
      fuzz::expect(prefix.ok() && prefix.value() == one.value(), "value prefix is a document");
    }
  }
  return 0;
}
