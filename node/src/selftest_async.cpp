// selftestAsync(directory): the self-test on the host's worker pool, resolving with the thread
// report around its JSON text.
#include <string>
#include <utility>

#include "addon.hpp"
#include "async_work.hpp"
#include "morvid/core/thread_report.hpp"
#include "store_args.hpp"
#include "store_exports.hpp"

namespace morvid::bridge {

namespace {

// Holds only owned strings, so run() touches no JavaScript value; result() turns the stored report
// into a String.
class SelfTestWork final : public PromiseWork {
 public:
  SelfTestWork(Napi::Env env, Directory dir, std::string js_thread)
      : PromiseWork(env, "morvid-selftest"),
        dir_(std::move(dir)),
        js_thread_(std::move(js_thread)) {}

 private:
  void run() override {
    // js_thread_ was taken on the JavaScript thread at queue time and is paired here with the
    // label of the thread running the work.
    report_ = core::with_thread(selftest_text(dir_), js_thread_, core::thread_label());
  }
  Napi::Value result(Napi::Env env) override { return Napi::String::New(env, report_); }

  Directory dir_;
  std::string js_thread_;
  std::string report_;
};

}  // namespace

Napi::Value store_selftest_async(const Napi::CallbackInfo& info) {
  Directory dir = directory_argument(info);
  const Napi::Env env = info.Env();
  // The JavaScript thread's label is read here, on the calling thread, before the work is queued.
  return PromiseWork::queue(
      std::make_unique<SelfTestWork>(env, std::move(dir), Addon::of(env).js_thread()));
}

}  // namespace morvid::bridge
