// The machinery every comparison export shares: reading the arguments on the JavaScript thread,
// the timed task on the host's worker pool, and the result objects it resolves with.
//
// An export reads its arguments with an ArgReader (a missing or wrongly typed argument throws a
// TypeError and queues nothing; any other bad argument is recorded as a refusal), then hands
// the reader and a Comparison that owns its decoded inputs to CompareTask::queue. The promise
// resolves with the recorded refusal, or with what the comparison returned and how long it
// took; a C++ exception in the comparison rejects it with an Error starting with kFaultPrefix.
#pragma once

#include <napi.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::bridge {

// ---- Result objects

// The properties of one result object in creation order; text values are UTF-8 (codes, JSON
// text). Built on the worker, made into a JavaScript object on the JavaScript thread.
class ResultFields {
 public:
  struct Field {
    enum class Kind { Flag, Text, Ns };
    const char* key;  // a literal
    Kind kind;
    bool flag = false;
    std::string text;
  };

  ResultFields& flag(const char* key, bool b);
  ResultFields& text(const char* key, std::string utf8);
  // "ns": the comparison's running time in nanoseconds on the monotonic clock, as a Number (0
  // when a clock read failed). The task fills it in.
  ResultFields& ns();

  const std::vector<Field>& fields() const noexcept { return fields_; }

 private:
  std::vector<Field> fields_;
};

// { ok: false, error: code } or { ok: false, skip: code }, by the refusal's kind.
ResultFields refusal_result(const Refusal& refusal);

// { ok: true, value: text, ns }.
ResultFields text_result(std::string text);

// The object of `fields` with "ns" = `ns`: own data properties, defined in order. Throws Fault
// if the host cannot make it.
napi_value make_result(napi_env env, const ResultFields& fields, double ns);

// ---- Argument reading, on the JavaScript thread

class ArgReader {
 public:
  explicit ArgReader(const Napi::CallbackInfo& info) : info_(info) {}

  Napi::Env env() const { return info_.Env(); }

  // Argument `i`: TypeError "not enough arguments" when it was not passed.
  Napi::Value required(std::size_t i) const;
  // required(i), which must be a string; the TypeError `what` otherwise.
  Napi::String string(std::size_t i, const char* what) const;
  // Argument `i` when passed and not undefined (an optional parameter), then a Boolean; the
  // TypeError `what` for any other value, null included.
  std::optional<bool> optional_bool(std::size_t i, const char* what) const;

  // The text reader: the UTF-16 units of `v` copied unchanged, unpaired surrogates included.
  // Records error "bad-args" when `v` is not a string, and skip "too-large" when it is longer
  // than `max_units` (known from its length, before anything is copied). Once a refusal is
  // recorded it reads nothing and returns an empty text.
  Units text(Napi::Value v, std::size_t max_units);

  // Records `r` unless a refusal was recorded before: the first refusal decides the result.
  void refuse(Refusal r);
  // The first refusal recorded, if any.
  const std::optional<Refusal>& refusal() const noexcept { return refusal_; }

 private:

  const Napi::CallbackInfo& info_;
  std::optional<Refusal> refusal_;
};

// ---- The task

// The comparison: runs on a worker of the host's pool, owns its inputs, touches no JavaScript
// value, and returns the result's properties ("ns" among them where the result has it).
using Comparison = std::function<ResultFields()>;

class CompareTask {
 public:
  // Queues the call's work and returns its promise. When `args` recorded a refusal, the work
  // produces refusal_result of it and `compare` never runs; otherwise the work reads the
  // monotonic clock, runs `compare`, reads the clock again, and resolves with its fields.
  static Napi::Promise queue(Napi::Env env, const ArgReader& args, Comparison compare);
};

}  // namespace morvid::bridge
