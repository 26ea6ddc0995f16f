// Refusal and Result: how the rules' failures cross module boundaries (never as exceptions).
//
// A Refusal is a code of the table (codes.hpp) and a kind. Kind error: the request was malformed
// or the engine failed. Kind skip: the engine declines to reproduce the host on this input, and
// the host uses its own code. A Refusal is made only from a typed code, so its kind is always
// one its table entry admits.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "morvid/outcome.hpp"
#include "morvid/rules/code.hpp"

namespace morvid {

class Refusal {
 public:
  enum class Kind { Error, Skip };

  static Refusal error(ErrorCode c) { return Refusal(Kind::Error, c); }
  static Refusal skip(SkipCode c) { return Refusal(Kind::Skip, c); }

  Kind kind() const noexcept { return kind_; }
  bool is_error() const noexcept { return kind_ == Kind::Error; }
  bool is_skip() const noexcept { return kind_ == Kind::Skip; }
  const std::string& code() const noexcept { return code_; }

  // The same code as a skip, for a caller that declines where a step below it refused. Only a
  // code whose table entry admits skip may be returned as one; any other is the caller's logic
  // fault, thrown as std::logic_error (rulesCall reports it as "panic"), never a wrong kind.
  Refusal as_skip() const {
    if ((static_cast<unsigned>(kinds_) & static_cast<unsigned>(CodeKinds::Skip)) == 0)
      throw std::logic_error("refusal code \"" + code_ + "\" is not a skip code");
    Refusal r = *this;
    r.kind_ = Kind::Skip;
    return r;
  }

  friend bool operator==(const Refusal&, const Refusal&) = default;

 private:
  Refusal(Kind k, const Code& c) : kind_(k), kinds_(c.kinds()), code_(c.text()) {}
  Kind kind_;
  CodeKinds kinds_;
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
