// Fallible and Status: how the event store core reports failures to its callers.
//
// The store's failures are sentences a person reads (SQLite's own descriptions, the crypto
// texts, the envelope decoding texts), so a failure here carries a message text rather than a
// short code. Both are the one result template (morvid/outcome.hpp) with that payload; nothing
// in the core throws across its public functions.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "morvid/outcome.hpp"

namespace morvid::core {

// A failure: the message text that ends up in a report's "error" field.
struct Failure {
  std::string message;
};

// A value or a Failure.
template <class T>
class [[nodiscard]] Fallible : public Outcome<T, Failure> {
 public:
  using Outcome<T, Failure>::Outcome;

  // The failure's message; only valid when !ok().
  const std::string& error() const { return this->failure().message; }
};

// Success or a Failure, for operations without a value.
class [[nodiscard]] Status : public Outcome<std::monostate, Failure> {
 public:
  Status() : Outcome(std::monostate{}) {}
  Status(Failure f) : Outcome(std::move(f)) {}  // NOLINT: implicit by design

  static Status success() { return Status(); }
  // The failure's message; empty on success.
  const std::string& error() const noexcept {
    static const std::string none;
    return ok() ? none : failure().message;
  }
};

}  // namespace morvid::core
