// Module entry: registers the exports, in the order the host sees them.
//
// The add-on is context-aware: this entry runs once per JavaScript environment that loads it
// (the main thread, each worker, each copy of the file). What an environment needs across calls
// lives in its own Addon (addon.hpp); nothing is shared between environments.
#include <napi.h>

#include "addon.hpp"
#include "compare_exports.hpp"
#include "exports.hpp"
#include "fault.hpp"
#include "store_exports.hpp"

namespace morvid::bridge {
namespace {

struct ExportDef {
  const char* name;
  napi_callback callback;
};

// The export table, in the order the host sees the exports.
constexpr ExportDef kExports[] = {
    {"rulesCall", exported<rules_call>},
    {"rulesContentSha256", exported<rules_content_sha256>},
    {"rulesPanicProbe", exported<rules_panic_probe>},
    {"rulesInfo", exported<rules_info>},
    {"packageCompareAsync", exported<package_compare_async>},
    {"foldReadsAsync", exported<fold_reads_async>},
    {"importCompareAsync", exported<import_compare_async>},
    {"engineVersion", exported<engine_version>},
    {"selftestAsync", exported<store_selftest_async>},
    {"runSpikeAsync", exported<store_run_spike_async>},
    {"selftest", exported<store_selftest>},
    {"runSpike", exported<store_run_spike>},
};

// A failing Node-API call throws Napi::Error here, which the registration wrapper turns into the
// exception that makes the host's require fail; any other fault does the same through
// throw_fault.
Napi::Object init(Napi::Env env, Napi::Object exports) {
  try {
    Addon::install(env);
    for (const ExportDef& e : kExports) {
      napi_value fn = nullptr;
      NAPI_THROW_IF_FAILED(
          env, napi_create_function(env, e.name, NAPI_AUTO_LENGTH, e.callback, nullptr, &fn),
          exports);
      exports.Set(e.name, Napi::Value(env, fn));
    }
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw_fault(env, e.what());
  }
  return exports;
}

}  // namespace
}  // namespace morvid::bridge

// The registration macro needs an unqualified name.
static Napi::Object morvid_engine_init(Napi::Env env, Napi::Object exports) {
  return morvid::bridge::init(env, exports);
}

NODE_API_MODULE(morvid_engine, morvid_engine_init)
