// JsVal to JavaScript value.
#include <string>
#include <unordered_map>
#include <vector>

#include "convert.hpp"
#include "fault.hpp"
#include "js_string.hpp"
#include "json_result.hpp"
#include "makers.hpp"
#include "props.hpp"

namespace morvid::bridge {

namespace {

// The key of the ill-formed string marker: U+0000 then "u16".
constexpr char16_t kMarkerKey[] = {u'\0', u'u', u'1', u'6'};

// Converts a JsVal tree into host values by recursion through value(). One instance serves one
// from_val call, so its key and index string caches last only for that conversion. makers_ may be
// null, in which case every object takes the descriptor path.
class FromVal {
 public:
  explicit FromVal(napi_env env) : env_(env), makers_(makers_of(env)) {}

  // Every tag returns inside the switch, so the throw below is reached only for a tag outside
  // these seven.
  napi_value value(const JsVal& v) {
    napi_value out = nullptr;
    switch (v.tag()) {
      case Tag::Undefined:
        check(napi_get_undefined(env_, &out), "napi_get_undefined");
        return out;
      case Tag::Null:
        check(napi_get_null(env_, &out), "napi_get_null");
        return out;
      case Tag::Bool:
        check(napi_get_boolean(env_, v.as_bool(), &out), "napi_get_boolean");
        return out;
      case Tag::Number:
        check(napi_create_double(env_, v.as_number(), &out), "napi_create_double");
        return out;
      case Tag::String:
        return string(v.as_string());
      case Tag::Array:
        return array(v.as_array());
      case Tag::Object:
        return object(v.as_object());
    }
    throw Fault("value with an unknown tag");
  }

 private:
  // A string that well_formed rejects cannot be made as a host string unchanged, so it becomes an
  // object with the single marker key holding its raw units: units {0x61, 0xD800} would give an
  // object whose one property is [97, 55296].
  napi_value string(const Units& s) {
    if (well_formed(s)) return make_string(env_, s);
    napi_property_descriptor marker =
        data_property(make_string(env_, UnitsView(kMarkerKey, 4)), unit_array(s));
    return make_object(env_, &marker, 1);
  }

  // Each UTF-16 unit becomes a non-negative number, so the units survive exactly, whatever their
  // pairing.
  napi_value unit_array(const Units& s) {
    std::vector<napi_value> units(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      check(napi_create_uint32(env_, s[i], &units[i]), "napi_create_uint32");
    }
    return elements(units);
  }

  // Elements are converted before the array exists, so elements() can define them all in one host
  // call.
  napi_value array(const Array& a) {
    std::vector<napi_value> items;
    items.reserve(a.size());
    for (const JsVal& e : a) items.push_back(value(e));
    return elements(items);
  }

  napi_value object(const Object& o) {
    // find_shape only matches when the keys equal a held shape exactly and in order, so o.size()
    // is at most kMaxShapeKeys and fits the fixed values array.
    if (makers_ != nullptr) {
      if (const int shape = Makers::find_shape(o); shape >= 0) {
        napi_value values[kMaxShapeKeys];
        // Values are converted in key order, matching the maker's parameters a0, a1, a2.
        for (std::size_t i = 0; i < o.size(); ++i) values[i] = value(o[i].value);
        return makers_->object(env_, static_cast<std::size_t>(shape), values);
      }
    }
    std::vector<napi_property_descriptor> props;
    props.reserve(o.size());
    // Keys go through key_name, so a key repeated across many objects is made as a host string
    // once.
    for (const Entry& e : o) props.push_back(data_property(key_name(e.key), value(e.value)));
    return make_object(env_, props.data(), props.size());
  }

  // A new array holding `items`, defined as own elements in one host call.
  napi_value elements(const std::vector<napi_value>& items) {
    napi_value out = nullptr;
    check(napi_create_array_with_length(env_, items.size(), &out), "napi_create_array_with_length");
    // An empty array needs no define call; it is returned at length zero.
    if (items.empty()) return out;
    std::vector<napi_property_descriptor> props;
    props.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
      props.push_back(data_property(index_name(i), items[i]));
    check(napi_define_properties(env_, out, props.size(), props.data()), "napi_define_properties");
    return out;
  }

  // Results repeat the same few keys many times over (every step of a document has the same
  // ones); each distinct key string is made once per call.
  napi_value key_name(const Units& key) {
    // try_emplace inserts a null placeholder only when the key is new; fresh then says the string
    // must still be made, and a repeated key returns the stored one.
    auto [it, fresh] = key_names_.try_emplace(key, nullptr);
    if (fresh) it->second = make_string(env_, key);
    return it->second;
  }

  // The key string of index i; made once per call and reused by every array.
  napi_value index_name(std::size_t i) {
    // The cache grows up to i: the first request for index 2 makes "0", "1" and "2", and later
    // arrays reuse them.
    while (index_names_.size() <= i) {
      std::string digits = std::to_string(index_names_.size());
      napi_value name = nullptr;
      // Decimal digits are ASCII, so the Latin-1 constructor gives the same string.
      check(napi_create_string_latin1(env_, digits.data(), digits.size(), &name),
            "napi_create_string_latin1");
      index_names_.push_back(name);
    }
    return index_names_[i];
  }

  napi_env env_;
  const Makers* makers_;
  std::vector<napi_value> index_names_;
  std::unordered_map<Units, napi_value> key_names_;
};

}  // namespace

// json_result answers nullptr when its way does not serve (small value, no exact JSON text, no
// parse function, host failure); the direct build then gives the same value.
napi_value from_val(napi_env env, const JsVal& v) {
  if (napi_value parsed = json_result(env, v)) return parsed;
  return FromVal(env).value(v);
}

// Checks only object keys, at every depth, and stops at the first one well_formed rejects; string
// values are not checked because value() turns them into marker objects.
bool keys_ok(const JsVal& v) noexcept {
  if (const Array* a = v.if_array()) {
    for (const JsVal& e : *a)
      if (!keys_ok(e)) return false;
  } else if (const Object* o = v.if_object()) {
    for (const Entry& e : *o)
      if (!well_formed(e.key) || !keys_ok(e.value)) return false;
  }
  return true;
}

}  // namespace morvid::bridge
