// JsVal: the engine's model of a JavaScript value as found in the host's data.
//
// It holds exactly what JSON holds plus `undefined`. Strings are UTF-16 code units and need not
// be well formed; objects are ordered entry lists (the host's enumeration order), not maps.
// Values own their contents; copying a JsVal copies all of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvid {

// UTF-16 code units, as the host's strings hold them.
using Units = std::u16string;
using UnitsView = std::u16string_view;

// Tag numbers are part of the model: the bridge uses the same numbering.
enum class Tag : std::uint8_t { Undefined = 0, Null = 1, Bool = 2, Number = 3, String = 4, Array = 5, Object = 6 };

class JsVal;
struct Entry;
using Array = std::vector<JsVal>;
using Object = std::vector<Entry>;

class JsVal {
 public:
  JsVal() noexcept = default;  // Undefined

  // The factories and constructors build the variant, which needs Entry complete: they are
  // defined below, after Entry.
  static JsVal null();
  static JsVal boolean(bool b);
  static JsVal number(double d);
  static JsVal string(Units s);
  static JsVal string(UnitsView s);
  // ASCII text (rule keys, codes); each byte becomes one unit.
  static JsVal ascii(std::string_view s);
  // UTF-8 text; ill-formed bytes become U+FFFD.
  static JsVal utf8(std::string_view s);
  // Empty Array and Object (overloads, not default arguments: a default argument would build an
  // Array while Entry is still incomplete).
  static JsVal array();
  static JsVal array(Array a);
  static JsVal object();
  static JsVal object(Object o);

  Tag tag() const noexcept { return static_cast<Tag>(v_.index()); }
  bool is_undefined() const noexcept { return tag() == Tag::Undefined; }
  bool is_null() const noexcept { return tag() == Tag::Null; }
  bool is_bool() const noexcept { return tag() == Tag::Bool; }
  bool is_number() const noexcept { return tag() == Tag::Number; }
  bool is_string() const noexcept { return tag() == Tag::String; }
  bool is_array() const noexcept { return tag() == Tag::Array; }
  bool is_object() const noexcept { return tag() == Tag::Object; }
  // Undefined or Null.
  bool is_nullish() const noexcept { return tag() <= Tag::Null; }

  // Typed access. Calling the wrong one throws std::bad_variant_access, which the bridge turns
  // into the "panic" refusal; rules check the tag first.
  bool as_bool() const { return std::get<bool>(v_); }
  double as_number() const { return std::get<double>(v_); }
  const Units& as_string() const { return std::get<Units>(v_); }
  Units& as_string() { return std::get<Units>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Pointers for "is it this kind, and if so give it to me" in one step; null otherwise.
  const Units* if_string() const noexcept { return std::get_if<Units>(&v_); }
  const Array* if_array() const noexcept { return std::get_if<Array>(&v_); }
  Array* if_array() noexcept { return std::get_if<Array>(&v_); }
  const Object* if_object() const noexcept { return std::get_if<Object>(&v_); }
  Object* if_object() noexcept { return std::get_if<Object>(&v_); }
  const double* if_number() const noexcept { return std::get_if<double>(&v_); }

  // Structural equality: tags must match; numbers compare as IEEE doubles (NaN unequal to
  // itself, +0 equal to -0); strings unit for unit; arrays element-wise; objects entry by entry
  // in order (order matters).
  friend bool operator==(const JsVal& a, const JsVal& b);

 private:
  struct Undef {};
  struct Null {};
  explicit JsVal(Null n);
  explicit JsVal(bool b);
  explicit JsVal(double d);
  explicit JsVal(Units s);
  explicit JsVal(Array a);
  explicit JsVal(Object o);

  std::variant<Undef, Null, bool, double, Units, Array, Object> v_;
};

struct Entry {
  Units key;
  JsVal value;
};

inline JsVal::JsVal(Null n) : v_(n) {}
inline JsVal::JsVal(bool b) : v_(b) {}
inline JsVal::JsVal(double d) : v_(d) {}
inline JsVal::JsVal(Units s) : v_(std::move(s)) {}
inline JsVal::JsVal(Array a) : v_(std::move(a)) {}
inline JsVal::JsVal(Object o) : v_(std::move(o)) {}
inline JsVal JsVal::null() { return JsVal(Null{}); }
inline JsVal JsVal::boolean(bool b) { return JsVal(b); }
inline JsVal JsVal::number(double d) { return JsVal(d); }
inline JsVal JsVal::string(Units s) { return JsVal(std::move(s)); }
inline JsVal JsVal::string(UnitsView s) { return JsVal(Units(s)); }
inline JsVal JsVal::array() { return JsVal(Array{}); }
inline JsVal JsVal::array(Array a) { return JsVal(std::move(a)); }
inline JsVal JsVal::object() { return JsVal(Object{}); }
inline JsVal JsVal::object(Object o) { return JsVal(std::move(o)); }

// The shared Undefined value; lookups that find nothing return a reference to it.
extern const JsVal UNDEF;

// First entry of an Object whose key equals `key` (ASCII); UNDEF for a missing key or a value
// that is not an Object.
const JsVal& get(const JsVal& v, std::string_view key);
const JsVal& get(const JsVal& v, UnitsView key);
// Mutable lookup; null when absent or not an Object.
JsVal* find(JsVal& v, std::string_view key);

// Builds an Object from (ASCII key, value) pairs in the given order; duplicates are kept.
JsVal obj(std::vector<std::pair<std::string_view, JsVal>> pairs);

// JavaScript `===` between values held apart: Arrays and Objects are never strictly equal (they
// are distinct objects on the host), NaN is unequal to itself, +0 equals -0.
bool strict_eq(const JsVal& a, const JsVal& b) noexcept;

// JavaScript truthiness.
bool truthy(const JsVal& v) noexcept;

// The Bool true exactly (not merely truthy).
inline bool is_true(const JsVal& v) noexcept {
  return v.is_bool() && v.as_bool();
}
// A String with at least one unit.
inline bool is_nonempty_string(const JsVal& v) noexcept {
  const Units* s = v.if_string();
  return s && !s->empty();
}

// Text helpers shared by every rule family.
Units ascii_units(std::string_view s);
// Appends ASCII text, one unit per byte.
inline void append_ascii(Units& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}
// UTF-16 to UTF-8; unpaired surrogates are written as U+FFFD.
std::string to_utf8(UnitsView s);
// UTF-8 to UTF-16 (WHATWG decoding: each maximal ill-formed subpart becomes U+FFFD).
Units from_utf8(std::string_view s);
// True when no unit is an unpaired surrogate.
bool well_formed(UnitsView s) noexcept;
// Unit-for-unit comparison with an ASCII text.
bool equals_ascii(UnitsView s, std::string_view ascii) noexcept;
// True when `v` is a String equal to the ASCII text.
bool is_string_eq(const JsVal& v, std::string_view ascii) noexcept;

}  // namespace morvid
