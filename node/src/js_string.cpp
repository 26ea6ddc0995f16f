#include "js_string.hpp"

#include "fault.hpp"

namespace morvid::bridge {

namespace {
// Most keys and values are much shorter than this; it keeps the common read to one call.
constexpr std::size_t kShortBuffer = 128;
}  // namespace

bool try_read_short_string(napi_env env, napi_value v, Units& out, bool& whole) {
  char16_t buf[kShortBuffer];
  std::size_t copied = 0;
  napi_status status = napi_get_value_string_utf16(env, v, buf, kShortBuffer, &copied);
  if (status == napi_string_expected) return false;
  check(status, "napi_get_value_string_utf16");
  // The host fills at most kShortBuffer - 1 units; a full buffer may mean a longer string.
  whole = copied + 1 < kShortBuffer;
  if (whole) out.assign(buf, copied);
  return true;
}

bool read_short_string(napi_env env, napi_value s, Units& out) {
  bool whole = false;
  if (!try_read_short_string(env, s, out, whole)) throw Fault("not a string");
  return whole;
}

std::size_t string_length(napi_env env, napi_value s) {
  std::size_t len = 0;
  check(napi_get_value_string_utf16(env, s, nullptr, 0, &len), "napi_get_value_string_utf16");
  return len;
}

Units string_units(napi_env env, napi_value s, std::size_t len) {
  Units out(len, u'\0');
  std::size_t copied = 0;
  // The host writes a terminating unit after the text; a std::u16string has room for it.
  check(napi_get_value_string_utf16(env, s, out.data(), len + 1, &copied),
        "napi_get_value_string_utf16");
  out.resize(copied);
  return out;
}

napi_value make_string(napi_env env, UnitsView units) {
  napi_value out = nullptr;
  check(napi_create_string_utf16(env, units.data(), units.size(), &out),
        "napi_create_string_utf16");
  return out;
}

}  // namespace morvid::bridge
