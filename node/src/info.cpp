// Build information: engineVersion() and rulesInfo().
#include <string>

#include "exports.hpp"
#include "morvid/core/version.hpp"
#include "fault.hpp"
#include "props.hpp"

namespace morvid::bridge {

namespace {

// The runtime, ICU and Unicode versions whose string behaviour the engine's text routines follow.
constexpr const char* kUnicodeText = "electron-44.11.6 icu-78.2 unicode-17.0";

napi_value text(napi_env env, const std::string& text) {
  napi_value out = nullptr;
  check(napi_create_string_utf8(env, text.data(), text.size(), &out), "napi_create_string_utf8");
  return out;
}

}  // namespace

Napi::Value engine_version(const Napi::CallbackInfo& info) {
  return Napi::Value(info.Env(), text(info.Env(), core::engine_version()));
}

Napi::Value rules_info(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value unwind = nullptr;
  // Faults unwind as C++ exceptions and are caught at the export boundary.
  check(napi_get_boolean(env, true, &unwind), "napi_get_boolean");
  const napi_property_descriptor props[] = {
      data_property("engine", text(env, core::engine_version())),
      data_property("unicode", text(env, kUnicodeText)),
      data_property("panicUnwind", unwind),
  };
  return Napi::Value(env, make_object(env, props, 3));
}

}  // namespace morvid::bridge
