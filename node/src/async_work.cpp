#include "async_work.hpp"

#include <dlfcn.h>

#include <exception>
#include <mutex>
#include <string>

#include "fault.hpp"

namespace morvid::bridge {

PromiseWork::PromiseWork(Napi::Env env, const char* name)
    : Napi::AsyncWorker(env, name), deferred_(Napi::Promise::Deferred::New(env)) {}

Napi::Promise PromiseWork::queue(std::unique_ptr<PromiseWork> work) {
  const Napi::Promise promise = work->deferred_.Promise();
  work->Queue();
  work.release();  // the AsyncWorker deletes itself once it has settled
  return promise;
}

void PromiseWork::Execute() {
  try {
    run();
  } catch (const std::exception& e) {
    SetError(e.what());
  } catch (...) {
    SetError("unknown");
  }
}

void PromiseWork::OnOK() {
  try {
    deferred_.Resolve(result(Env()));
  } catch (const Napi::Error& e) {
    // A value that could not be made; a terminating environment ends up here too.
    reject(e.Message());
  } catch (const std::exception& e) {
    reject(e.what());
  } catch (...) {
    reject("unknown");
  }
}

void PromiseWork::OnError(const Napi::Error& e) {
  reject(e.Message());
}

void PromiseWork::reject(const std::string& message) noexcept {
  try {
    deferred_.Reject(Napi::Error::New(Env(), kFaultPrefix + message).Value());
  } catch (...) {
    // The environment cannot take a value any more; nobody is waiting for the promise.
  }
}

void keep_module_loaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const char anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) {
      // The handle is never closed: that is the point.
      (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
  });
}

}  // namespace morvid::bridge
