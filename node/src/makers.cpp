/*
 * Builds one JavaScript source text of an array of functions, runs it once and keeps a reference
 * to each element: element 0 returns Object.keys, element i + 1 is the maker of kShapes[i]. make
 * either holds all references or none; object needs them held, and release lets them go.
 * find_shape works on the engine's Object alone and is used to pick a maker.
 */
#include "makers.hpp"

#include <string>

#include "convert.hpp"
#include "fault.hpp"

namespace morvid::bridge {

namespace {

// "[function () { return Object.keys; }, function (a0, a1) { return { "ok": a0, ... }; }, ...]"
std::string maker_source() {
  // For the shape {ok, value} the loop adds: function (a0, a1) { return { "ok": a0, "value": a1 };
  // }.
  std::string js = "[function () { return Object.keys; }";
  for (const Shape& s : kShapes) {
    std::string params;
    std::string props;
    for (std::size_t i = 0; i < s.count; ++i) {
      const std::string arg = "a" + std::to_string(i);
      params += (i ? ", " : "") + arg;
      props += i ? ", \"" : "\"";
      // Narrowing each unit to char keeps the text right only because every held key is ASCII.
      for (char16_t c : s.keys[i]) props += static_cast<char>(c);  // keys are ASCII
      props += "\": " + arg;
    }
    js += ", function (" + params + ") { return { " + props + " }; }";
  }
  return js + "]";
}

}  // namespace

void Makers::make(napi_env env) noexcept {
  const std::string source = maker_source();
  napi_value text = nullptr;
  napi_value list = nullptr;
  // Zeroed so the cleanup below deletes only references actually created.
  napi_ref refs[kShapeCount + 1] = {};
  bool made = napi_create_string_utf8(env, source.data(), source.size(), &text) == napi_ok &&
              napi_run_script(env, text, &list) == napi_ok;
  // kShapeCount + 1 elements, the first being the Object.keys function; the loop stops at the
  // first failure.
  for (std::uint32_t i = 0; made && i <= kShapeCount; ++i) {
    napi_value fn = nullptr;
    made = napi_get_element(env, list, i, &fn) == napi_ok &&
           napi_create_reference(env, fn, 1, &refs[i]) == napi_ok;
  }
  // On any failure nothing is kept and keys_getter_ stays null, so ready() reports false.
  if (!made) {
    clear_exception(env);
    for (napi_ref ref : refs)
      if (ref != nullptr) napi_delete_reference(env, ref);
    return;
  }
  // Assigned only after every reference was made, so the makers are held all together or not at
  // all.
  keys_getter_ = refs[0];
  for (std::size_t i = 0; i < kShapeCount; ++i) shapes_[i] = refs[i + 1];
}

void Makers::release(napi_env env) noexcept {
  // keys_getter_ null means nothing is held, so a release after a failed make, or a second
  // release, does nothing.
  if (keys_getter_ == nullptr) return;
  napi_delete_reference(env, keys_getter_);
  for (napi_ref ref : shapes_) napi_delete_reference(env, ref);
  keys_getter_ = nullptr;
}

bool Makers::object_keys(napi_env env, napi_value& out) const noexcept {
  napi_value getter = nullptr;
  napi_value undefined = nullptr;
  // The getter is called with undefined as this and no arguments, so Object.keys is read at the
  // time of this call.
  if (keys_getter_ == nullptr || napi_get_reference_value(env, keys_getter_, &getter) != napi_ok ||
      napi_get_undefined(env, &undefined) != napi_ok ||
      napi_call_function(env, undefined, getter, 0, nullptr, &out) != napi_ok) {
    clear_exception(env);
    return false;
  }
  return true;
}

napi_value Makers::object(napi_env env, std::size_t shape, const napi_value* values) const {
  napi_value maker = nullptr;
  napi_value undefined = nullptr;
  napi_value out = nullptr;
  // Each step goes through check, so a host failure throws Fault instead of returning a null
  // object.
  check(napi_get_reference_value(env, shapes_[shape], &maker), "napi_get_reference_value");
  check(napi_get_undefined(env, &undefined), "napi_get_undefined");
  check(napi_call_function(env, undefined, maker, kShapes[shape].count, values, &out),
        "napi_call_function");
  return out;
}

int Makers::find_shape(const Object& o) noexcept {
  // An object with no keys or more than kMaxShapeKeys keys cannot match any held shape.
  if (o.empty() || o.size() > kMaxShapeKeys) return -1;
  for (std::size_t i = 0; i < kShapeCount; ++i) {
    const Shape& s = kShapes[i];
    if (s.count != o.size()) continue;
    bool same = true;
    // Keys are compared in order: an object with keys {value, ok} does not match the shape {ok,
    // value}.
    for (std::size_t k = 0; same && k < s.count; ++k) same = o[k].key == s.keys[k];
    if (same) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace morvid::bridge
