// Outcome objects: what rulesCall and rulesContentSha256 return instead of throwing.
//   { ok: true, value }   { ok: false, error: code }   { ok: false, skip: code }
// Properties are defined in that order as own data properties.
#pragma once

#include <node_api.h>

#include "morvid/rules/result.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::bridge {

// The outcome of a rule's result: a refusal as it is; a value whose object keys are not all
// well-formed UTF-16 as the refusal skip "key-surrogate"; otherwise the value converted with
// from_val. Throws Fault if the host cannot create the objects.
napi_value outcome(napi_env env, const Result<JsVal>& result);

// { ok: true, value } around a JavaScript value already made.
napi_value success_outcome(napi_env env, napi_value value);

// { ok: false, error | skip: code }.
napi_value refusal_outcome(napi_env env, const Refusal& refusal);

}  // namespace morvid::bridge
