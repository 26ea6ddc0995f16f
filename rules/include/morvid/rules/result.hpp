// Refusal and Result: how failures cross module boundaries (never as exceptions).
//
// A Refusal is a short kebab-case code and a kind. Kind error: the request was malformed or the
// engine failed. Kind skip: the engine declines to reproduce the host on this input, and the
// host uses its own code.
#pragma once

#include <string>
#include <utility>

#include "morvid/outcome.hpp"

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
class [[nodiscard]] Result : public Outcome<T, Refusal> {
 public:
  using Outcome<T, Refusal>::Outcome;

  const Refusal& refusal() const { return this->failure(); }
  Refusal take_refusal() { return this->take_failure(); }
};

}  // namespace morvid
