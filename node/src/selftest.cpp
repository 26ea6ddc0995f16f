// selftest(directory): the self-test's JSON report, run on the calling thread.
#include "store_args.hpp"
#include "store_exports.hpp"

namespace morvid::bridge {

Napi::Value store_selftest(const Napi::CallbackInfo& info) {
  const Directory dir = directory_argument(info);
  return Napi::String::New(info.Env(), selftest_text(dir));
}

}  // namespace morvid::bridge
