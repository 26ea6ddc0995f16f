// Refusal and Result: how failures cross module boundaries (never as exceptions).
//
// A Refusal is a short kebab-case code and a kind. Kind error: the request was malformed or the
// engine failed. Kind skip: the engine declines to reproduce the host on this input, and the
// host uses its own code.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace morvid {

class Refusal {
 public:
  enum class Kind { Error, Skip };

  static Refusal error(std::string code) { return Refusal(Kind::Error, std::move(code)); }
  static Refusal skip(std::string code) { return Refusal(Kind::Skip, std::move(code)); }

  Kind kind() const noexcept { return kind_; }
  bool is_error() const noexcept { return kind_ == Kind::Error; }
  bool is_skip() const noexcept { return kind_ == Kind::Skip; }
  const std::string& code() const noexcept { return code_; }

  friend bool operator==(const Refusal&, const Refusal&) = default;

 private:
  Refusal(Kind k, std::string c) : kind_(k), code_(std::move(c)) {}
  Kind kind_;
  std::string code_;
};

// A value or a Refusal.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Refusal r) : v_(std::in_place_index<1>, std::move(r)) {}    // NOLINT: implicit by design

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Refusal& refusal() const { return std::get<1>(v_); }
  Refusal take_refusal() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Refusal> v_;
};

}  // namespace morvid

// Evaluates a Result expression; on refusal returns it from the enclosing function, otherwise
// moves the value into `var`.
#define MORVID_CONCAT_INNER(a, b) a##b
#define MORVID_CONCAT(a, b) MORVID_CONCAT_INNER(a, b)
#define MORVID_TRY_INTO(var, expr) MORVID_TRY_IMPL(var, expr, MORVID_CONCAT(morvid_try_, __LINE__))
#define MORVID_TRY_IMPL(var, expr, tmp) \
  auto tmp = (expr);                    \
  if (!tmp.ok()) return tmp.take_refusal(); \
  var = std::move(tmp).value()
