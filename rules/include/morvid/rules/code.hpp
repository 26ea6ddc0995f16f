// A refusal code as a type: its text and the kinds its entry in the table (codes.hpp) admits.
//
// `ErrorCode` is what `Refusal::error` takes and `SkipCode` what `Refusal::skip` takes; an
// `EitherCode` (a code one place returns as an error and another as a skip) converts to both.
// Only the table makes codes, so a refusal always carries one of its entries, and the compiler
// refuses a skip code where an error is built.
#pragma once

#include <string_view>

namespace morvid {

struct code;

// The kinds a table entry admits.
enum class CodeKinds : unsigned char { Error = 1, Skip = 2, ErrorOrSkip = 3 };

class Code {
 public:
  constexpr std::string_view text() const noexcept { return text_; }
  constexpr CodeKinds kinds() const noexcept { return kinds_; }
  constexpr bool admits_error() const noexcept { return (bits() & 1u) != 0; }
  constexpr bool admits_skip() const noexcept { return (bits() & 2u) != 0; }

  friend constexpr bool operator==(const Code& c, std::string_view text) noexcept {
    return c.text_ == text;
  }

 protected:
  constexpr Code(std::string_view text, CodeKinds kinds) noexcept : text_(text), kinds_(kinds) {}

 private:
  constexpr unsigned bits() const noexcept { return static_cast<unsigned>(kinds_); }
  std::string_view text_;
  CodeKinds kinds_;
};

// A code the table admits as kind K (its entry may admit the other kind too, when it came from an
// EitherCode).
template <CodeKinds K>
class KindCode final : public Code {
 private:
  friend struct code;
  friend class EitherCode;
  constexpr explicit KindCode(std::string_view text, CodeKinds kinds = K) noexcept
      : Code(text, kinds) {}
};

// What `Refusal::error` takes.
using ErrorCode = KindCode<CodeKinds::Error>;
// What `Refusal::skip` takes.
using SkipCode = KindCode<CodeKinds::Skip>;

// A code the table admits as either kind; it keeps both when converted, so a refusal built from
// it may later change kind (`Refusal::as_skip`).
class EitherCode final : public Code {
 public:
  constexpr operator ErrorCode() const noexcept { return ErrorCode(text(), kinds()); }  // NOLINT
  constexpr operator SkipCode() const noexcept { return SkipCode(text(), kinds()); }    // NOLINT

 private:
  friend struct code;
  constexpr explicit EitherCode(std::string_view text) noexcept
      : Code(text, CodeKinds::ErrorOrSkip) {}
};

}  // namespace morvid
