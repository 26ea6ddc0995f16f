// Outcome: a value or a failure, the one way failures cross module boundaries (never as
// exceptions). The payload says what a failure carries: rules refuse with a code and a kind
// (`Result`, morvid/rules/result.hpp), the store with a sentence (`Fallible`, `Status`,
// morvid/core/fallible.hpp); both are this template with names of their own for the failure.
#pragma once

#include <utility>
#include <variant>

namespace morvid {

template <class T, class E>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Outcome(E failure)
      : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // The value; only valid when ok() (otherwise std::bad_variant_access, a logic fault).
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  // The failure; only valid when !ok().
  const E& failure() const& { return std::get<1>(v_); }
  E take_failure() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

}  // namespace morvid

#define MORVID_CONCAT_INNER(a, b) a##b
#define MORVID_CONCAT(a, b) MORVID_CONCAT_INNER(a, b)

// Evaluates an Outcome expression and returns its failure from the enclosing function, whose
// result must be constructible from that failure.
#define MORVID_TRY(expr) MORVID_TRY_IMPL(expr, MORVID_CONCAT(morvid_try_, __LINE__))
#define MORVID_TRY_IMPL(expr, tmp)    \
  if (auto tmp = (expr); !tmp.ok()) { \
    return tmp.take_failure();        \
  }

// Evaluates an Outcome expression; on failure returns it from the enclosing function, otherwise
// moves the value into `var` (a declaration such as `auto x` or an existing variable).
#define MORVID_TRY_INTO(var, expr) \
  MORVID_TRY_INTO_IMPL(var, expr, MORVID_CONCAT(morvid_try_, __LINE__))
#define MORVID_TRY_INTO_IMPL(var, expr, tmp) \
  auto tmp = (expr);                         \
  if (!tmp.ok()) return tmp.take_failure();  \
  var = std::move(tmp).value()
