/*
 * Implements the throwing argument checks: each throws a Napi::TypeError, so a call stops at its
 * first missing or wrongly typed argument.
 */
#include "js_args.hpp"

namespace morvid::bridge {

void type_error(Napi::Env env, const char* message) {
  throw Napi::TypeError::New(env, message);
}

void need_arguments(const Napi::CallbackInfo& info, std::size_t n) {
  if (info.Length() < n) type_error(info.Env(), "not enough arguments");
}

Napi::Value required_argument(const Napi::CallbackInfo& info, std::size_t i) {
  // Index i needs i + 1 arguments; for i = 2, a call with only two arguments throws.
  need_arguments(info, i + 1);
  return info[i];
}

Napi::String string_argument(const Napi::CallbackInfo& info, std::size_t i, const char* what) {
  const Napi::Value v = required_argument(info, i);
  if (!v.IsString()) type_error(info.Env(), what);
  return v.As<Napi::String>();
}

}  // namespace morvid::bridge
