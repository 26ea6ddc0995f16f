#include "fault.hpp"

#include "exports.hpp"

namespace morvid::bridge {

void check(napi_status status, const char* what) {
  if (status != napi_ok) throw Fault(std::string(what) + " failed");
}

void throw_fault(napi_env env, const std::string& message) noexcept {
  try {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return;
    std::string text = kFaultPrefix + message;
    napi_value msg = nullptr;
    napi_value error = nullptr;
    if (napi_create_string_utf8(env, text.data(), text.size(), &msg) != napi_ok) return;
    if (napi_create_error(env, nullptr, msg, &error) != napi_ok) return;
    // Fails only when the environment is shutting down; there is nobody left to tell.
    napi_throw(env, error);
  } catch (...) {
    // Out of memory while building the message: leave the call without an exception.
  }
}

Napi::Value rules_panic_probe(const Napi::CallbackInfo&) {
  throw Fault("probe");
}

}  // namespace morvid::bridge
