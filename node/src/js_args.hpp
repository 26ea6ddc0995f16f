// Argument checks shared by the exports that throw for a bad call instead of answering with a
// refusal: a missing argument is the TypeError "not enough arguments", a wrongly typed one a
// TypeError naming the argument.
#pragma once

#include <napi.h>

#include <cstddef>

namespace morvid::bridge {

// Throws a JavaScript TypeError with `message` (as a Napi::Error, which the export boundary
// rethrows into the host).
[[noreturn]] void type_error(Napi::Env env, const char* message);

// Throws the TypeError "not enough arguments" unless at least `n` arguments were passed.
void need_arguments(const Napi::CallbackInfo& info, std::size_t n);

// Argument `i`, which must have been passed: TypeError "not enough arguments" otherwise.
Napi::Value required_argument(const Napi::CallbackInfo& info, std::size_t i);

// Argument `i`, which must have been passed and be a string: "not enough arguments", or the
// TypeError `what` for another type.
Napi::String string_argument(const Napi::CallbackInfo& info, std::size_t i, const char* what);

}  // namespace morvid::bridge
