// Objects built from values that are moved in. obj() takes an initializer list, whose elements
// can only be copied; results that carry a whole document or a long list use this instead.
#pragma once

#include <string_view>
#include <utility>

#include "morvid/rules/val.hpp"

namespace morvid {

namespace detail {
inline void put_entries(Object&) {}
template <class... Rest>
void put_entries(Object& o, std::string_view key, JsVal value, Rest&&... rest) {
  o.push_back(Entry{ascii_units(key), std::move(value)});
  put_entries(o, std::forward<Rest>(rest)...);
}
}  // namespace detail

// moved_obj("a", std::move(x), "b", JsVal::number(1)): keys in the given order (ASCII).
template <class... Pairs>
JsVal moved_obj(Pairs&&... pairs) {
  Object o;
  o.reserve(sizeof...(Pairs) / 2);
  detail::put_entries(o, std::forward<Pairs>(pairs)...);
  return JsVal::object(std::move(o));
}

}  // namespace morvid
