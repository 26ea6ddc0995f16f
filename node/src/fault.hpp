// The add-on's fault policy: how a fault inside an export reaches the host.
//
// Bad input never faults; it becomes a refusal inside an outcome object. A fault is an engine
// failure (a C++ exception, or the host failing to create a value). A rule's fault is caught by
// rulesCall and reported as the refusal error "panic"; any other fault is caught at the export's
// boundary and thrown to the caller as a JavaScript Error whose message starts with
// kFaultPrefix. No C++ exception ever crosses into the host.
#pragma once

#include <napi.h>

#include <stdexcept>
#include <string>

namespace morvid::bridge {

inline constexpr const char* kFaultPrefix = "morvid-engine fault: ";

// An engine fault with a short message.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws a Fault naming the Node-API call `what` unless `status` is napi_ok.
void check(napi_status status, const char* what);

// Throws a JavaScript Error with kFaultPrefix + message, unless an exception is already pending
// (then that one propagates) or the environment can no longer run JavaScript (a worker being
// terminated), in which case nothing is thrown. Never throws a C++ exception.
void throw_fault(napi_env env, const std::string& message) noexcept;

using ExportFn = Napi::Value (*)(const Napi::CallbackInfo&);

// The Node-API callback of an export: runs F and turns every C++ exception into a thrown
// JavaScript exception (Napi::Error as itself, anything else through throw_fault).
template <ExportFn F>
napi_value exported(napi_env env, napi_callback_info info) noexcept {
  try {
    Napi::CallbackInfo args(env, info);
    return F(args);
  } catch (const Napi::Error& e) {
    try {
      e.ThrowAsJavaScriptException();
    } catch (...) {
      throw_fault(env, "could not throw an error");
    }
  } catch (const std::exception& e) {
    throw_fault(env, e.what());
  } catch (...) {
    throw_fault(env, "unknown");
  }
  return nullptr;
}

}  // namespace morvid::bridge
