// Fallible and Status: how the event store core reports failures to its callers.
//
// The store's failures are sentences a person reads (SQLite's own descriptions, the crypto
// texts, the envelope decoding texts), so a failure here carries a message text rather than a
// short code. Nothing in the core throws across its public functions.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace morvid::core {

// A failure: the message text that ends up in a report's "error" field.
struct Failure {
  std::string message;
};

// A value or a Failure.
template <class T>
class [[nodiscard]] Fallible {
 public:
  Fallible(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Fallible(Failure f) : v_(std::in_place_index<1>, std::move(f)) {}    // NOLINT: implicit by design

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  // The failure's message; only valid when !ok().
  const std::string& error() const { return std::get<1>(v_).message; }
  Failure take_failure() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Failure> v_;
};

// Success or a Failure, for operations without a value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure f)
      : failure_(std::move(f.message)), failed_(true) {}  // NOLINT: implicit by design
  template <class T>
  Status(Fallible<T>&& f) {  // NOLINT: lets a Fallible's failure pass through as a Status
    if (!f.ok()) {
      failure_ = f.take_failure().message;
      failed_ = true;
    }
  }

  static Status success() { return Status(); }
  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  // The failure's message; empty on success.
  const std::string& error() const noexcept { return failure_; }
  Failure take_failure() { return Failure{std::move(failure_)}; }

 private:
  std::string failure_;
  bool failed_ = false;
};

}  // namespace morvid::core

// Evaluates a Status expression and returns its failure from the enclosing function.
#define MORVID_CORE_CAT_INNER(a, b) a##b
#define MORVID_CORE_CAT(a, b) MORVID_CORE_CAT_INNER(a, b)
#define MORVID_CORE_TRY(expr) \
  MORVID_CORE_TRY_IMPL(expr, MORVID_CORE_CAT(morvid_core_try_, __LINE__))
#define MORVID_CORE_TRY_IMPL(expr, tmp)                         \
  if (auto tmp = (expr); !tmp.ok()) {                           \
    return ::morvid::core::Failure{tmp.take_failure().message}; \
  }
// Evaluates a Fallible expression; on failure returns it from the enclosing function, otherwise
// moves the value into `var` (a declaration such as `auto x` or an existing variable).
#define MORVID_CORE_TRY_INTO(var, expr) \
  MORVID_CORE_TRY_INTO_IMPL(var, expr, MORVID_CORE_CAT(morvid_core_try_, __LINE__))
#define MORVID_CORE_TRY_INTO_IMPL(var, expr, tmp)                            \
  auto tmp = (expr);                                                         \
  if (!tmp.ok()) return ::morvid::core::Failure{tmp.take_failure().message}; \
  var = std::move(tmp).value()
