// What a rule family needs to register rules: the argument list with its readers and the rule
// function type. Dispatch knows no family: the catalogue joins the families' lists.
#pragma once

#include <utility>
#include <span>
#include <type_traits>
#include <string_view>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid {

// The converted arguments of one call. Readers look at one position each; a position past the
// end reads as Undefined.
class Args {
 public:
  explicit Args(std::vector<JsVal> list) : list_(std::move(list)) {}

  const JsVal& at(std::size_t i) const { return i < list_.size() ? list_[i] : UNDEF; }
  // Moves the value out (Undefined past the end); later reads of `i` see Undefined.
  JsVal take(std::size_t i);

  // A String at `i` is read as one JSON document; anything else is taken as it is. Consumes
  // position `i` (later reads see Undefined). error "bad-json"; skip "json-too-large" /
  // "json-too-deep".
  Result<JsVal> json(std::size_t i);
  // The step-machine trace at position 1, through json(); error "bad-trace" unless an Array.
  Result<Array> trace();
  // The String at `i`, or skip "not-a-string".
  Result<Units> string(std::size_t i) const;

 private:
  std::vector<JsVal> list_;
};

using RuleFn = Result<JsVal> (*)(Args&);

struct RuleDef {
  std::string_view name;
  RuleFn fn;
};

using RuleList = std::span<const RuleDef>;

namespace detail {
template <class R, class... P>
constexpr std::size_t arity(R (*)(P...)) {
  return sizeof...(P);
}
// Exact types only, so that a number can never pass for a Bool.
template <class T>
Result<JsVal> as_result(T v) {
  if constexpr (std::is_same_v<T, bool>) {
    return JsVal::boolean(v);
  } else if constexpr (std::is_same_v<T, Units>) {
    return JsVal::string(std::move(v));
  } else {
    static_assert(std::is_same_v<T, JsVal> || std::is_same_v<T, Result<JsVal>>,
                  "plain_rule: the operation must return a JsVal, a Result, a Bool or a text");
    return v;
  }
}
}  // namespace detail

// The rule of an operation that takes the first N arguments as they are (`const JsVal&` each)
// and returns a JsVal, a Result, a Bool or a text:
//     RuleDef{"sealDecision", plain_rule<seal_decision>}
template <auto Op>
Result<JsVal> plain_rule(Args& a) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return detail::as_result(Op(a.at(I)...));
  }(std::make_index_sequence<detail::arity(Op)>{});
}

}  // namespace morvid
