// JavaScript value to JsVal, under the call's budget and the fixed limits.
#include <array>

#include "convert.hpp"
#include "morvid/rules/codes.hpp"
#include "fault.hpp"
#include "js_string.hpp"

namespace morvid::bridge {

namespace {

// A canonical array index below `length`: one to ten decimal digits, no leading zero except
// for "0" itself.
bool index_below(UnitsView key, std::uint32_t length) noexcept {
  if (key.empty() || key.size() > 10) return false;
  if (key.size() > 1 && key[0] == u'0') return false;
  std::uint64_t n = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  return n < length;
}

// Releases the handles made while reading a run of array elements (each element's handle, and
// the key lists, keys and property values read inside it), so that a large argument does not
// keep them all alive until the call ends. One scope per run rather than per value: opening a
// scope is a host call and an allocation.
class HandleScope {
 public:
  explicit HandleScope(napi_env env) : env_(env) {
    check(napi_open_handle_scope(env, &scope_), "napi_open_handle_scope");
  }
  ~HandleScope() { napi_close_handle_scope(env_, scope_); }
  HandleScope(const HandleScope&) = delete;
  HandleScope& operator=(const HandleScope&) = delete;

 private:
  napi_env env_;
  napi_handle_scope scope_ = nullptr;
};

// Elements read under one handle scope.
constexpr std::uint32_t kScopeRun = 256;

class ToVal {
 public:
  ToVal(napi_env env, napi_value keys_fn, Budget& budget)
      : env_(env), keys_fn_(keys_fn), budget_(budget) {
    check(napi_get_undefined(env, &undefined_), "napi_get_undefined");
  }

  Result<JsVal> value(napi_value v, int depth) {
    if (depth > kMaxDepth) return Refusal::skip(code::too_deep);
    if (++budget_.values > kMaxValues) return Refusal::skip(code::too_large);
    napi_valuetype type = napi_undefined;
    check(napi_typeof(env_, v, &type), "napi_typeof");
    switch (type) {
      case napi_undefined:
        return JsVal();
      case napi_null:
        return JsVal::null();
      case napi_boolean: {
        bool b = false;
        check(napi_get_value_bool(env_, v, &b), "napi_get_value_bool");
        return JsVal::boolean(b);
      }
      case napi_number: {
        double d = 0;
        check(napi_get_value_double(env_, v, &d), "napi_get_value_double");
        return JsVal::number(d);
      }
      case napi_string:
        return string(v);
      case napi_function:
        return Refusal::skip(code::function);
      case napi_object:
        return object_like(v, depth);
      default:  // symbol, bigint, external
        return Refusal::skip(code::unsupported_type);
    }
  }

 private:
  Result<JsVal> string(napi_value v) {
    Units units;
    if (!read_short_string(env_, v, units)) {
      std::size_t len = string_length(env_, v);
      if (len > kMaxStringLength) return Refusal::skip(code::string_too_long);
      if (len > kMaxStringUnits - budget_.string_units) return Refusal::skip(code::too_large);
      units = string_units(env_, v, len);
    } else if (units.size() > kMaxStringUnits - budget_.string_units) {
      return Refusal::skip(code::too_large);
    }
    budget_.string_units += units.size();
    return JsVal::string(std::move(units));
  }

  Result<JsVal> object_like(napi_value v, int depth) {
    bool flag = false;
    check(napi_is_array(env_, v, &flag), "napi_is_array");
    if (flag) return array(v, depth);
    check(napi_is_buffer(env_, v, &flag), "napi_is_buffer");
    if (flag) return Refusal::skip(code::exotic_object);
    check(napi_is_arraybuffer(env_, v, &flag), "napi_is_arraybuffer");
    if (flag) return Refusal::skip(code::exotic_object);
    return object(v, depth);
  }

  Result<JsVal> array(napi_value v, int depth) {
    std::uint32_t length = 0;
    if (napi_get_array_length(env_, v, &length) != napi_ok) {
      clear_exception(env_);
      return Refusal::skip(code::getter_threw);
    }
    if (length > kMaxLength) return Refusal::skip(code::too_large);
    {
      // Holes show as missing index keys; other own keys are allowed and ignored.
      std::vector<OwnKey> keys = take_keys();
      if (auto refused = own_keys(env_, v, keys_fn_, undefined_, budget_, keys)) return *refused;
      std::size_t indices = 0;
      for (const OwnKey& k : keys) indices += index_below(k.units, length) ? 1 : 0;
      if (indices != length) return Refusal::skip(code::sparse_array);
      give_back(std::move(keys));
    }
    Array out;
    out.reserve(length);
    for (std::uint32_t i = 0; i < length;) {
      HandleScope scope(env_);
      for (const std::uint32_t run_end = length - i > kScopeRun ? i + kScopeRun : length;
           i < run_end; ++i) {
        MORVID_TRY_INTO(napi_value element, get_index(env_, v, i));
        MORVID_TRY_INTO(JsVal converted, value(element, depth + 1));
        out.push_back(std::move(converted));
      }
    }
    return JsVal::array(std::move(out));
  }

  Result<JsVal> object(napi_value v, int depth) {
    std::vector<OwnKey> keys = take_keys();
    if (auto refused = own_keys(env_, v, keys_fn_, undefined_, budget_, keys)) return *refused;
    Object out;
    out.reserve(keys.size());
    for (OwnKey& k : keys) {
      if (!well_formed(k.units)) return Refusal::skip(code::key_surrogate);
      MORVID_TRY_INTO(napi_value property, get_prop(env_, v, k.handle));
      MORVID_TRY_INTO(JsVal converted, value(property, depth + 1));
      out.push_back(Entry{std::move(k.units), std::move(converted)});
    }
    give_back(std::move(keys));
    return JsVal::object(std::move(out));
  }

  // A key list for one array or object, with the room of one that an earlier value gave back.
  std::vector<OwnKey> take_keys() {
    if (spares_ == 0) return {};
    return std::move(spare_[--spares_]);
  }

  // Keeps the room of `keys` for the next value. Lists are taken one per nesting level at most;
  // the spares are kept in place (no allocation for the common shallow values), and a list
  // beyond them is let go.
  void give_back(std::vector<OwnKey>&& keys) {
    if (spares_ < spare_.size()) spare_[spares_++] = std::move(keys);
  }

  napi_env env_;
  napi_value keys_fn_;
  napi_value undefined_ = nullptr;
  Budget& budget_;
  std::array<std::vector<OwnKey>, 8> spare_;
  std::size_t spares_ = 0;
};

}  // namespace

Result<JsVal> to_val(napi_env env, napi_value value, napi_value keys_fn, Budget& budget,
                     int depth) {
  return ToVal(env, keys_fn, budget).value(value, depth);
}

}  // namespace morvid::bridge
