// rulesContentSha256(bytes): the content hash of a byte array, as an outcome object.
#include <cstring>
#include <vector>

#include "exports.hpp"
#include "morvid/rules/codes.hpp"
#include "fault.hpp"
#include "morvid/rules/sha256.hpp"
#include "outcome.hpp"

namespace morvid::bridge {

namespace {
constexpr std::size_t kMaxContentBytes = 1048576;
}  // namespace

Napi::Value rules_content_sha256(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  bool is_typed = false;
  if (info.Length() >= 1) check(napi_is_typedarray(env, info[0], &is_typed), "napi_is_typedarray");
  if (!is_typed) return Napi::Value(env, refusal_outcome(env, Refusal::error(code::bad_buffer)));

  napi_typedarray_type type = napi_int8_array;
  std::size_t length = 0;
  void* data = nullptr;
  check(napi_get_typedarray_info(env, info[0], &type, &length, &data, nullptr, nullptr),
        "napi_get_typedarray_info");
  if (type != napi_uint8_array && type != napi_uint8_clamped_array) {
    return Napi::Value(env, refusal_outcome(env, Refusal::error(code::bad_buffer)));
  }
  if (length > kMaxContentBytes) {
    return Napi::Value(env, refusal_outcome(env, Refusal::skip(code::large)));
  }

  // `data` already points at the view's first byte; a detached buffer reports length 0.
  std::string hex = sha256_hex(length > 0 ? data : "", length);
  napi_value value = nullptr;
  check(napi_create_string_latin1(env, hex.data(), hex.size(), &value),
        "napi_create_string_latin1");
  return Napi::Value(env, success_outcome(env, value));
}

}  // namespace morvid::bridge
