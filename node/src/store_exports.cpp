#include "store_exports.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "exports.hpp"
#include "fault.hpp"
#include "morvid/core/selftest.hpp"
#include "morvid/core/spike.hpp"
#include "morvid/core/thread_report.hpp"
#include "morvid/rules/val.hpp"

namespace morvid::bridge {

namespace {

constexpr const char* kEngineThreadName = "morvid-engine";

[[noreturn]] void type_error(Napi::Env env, const char* message) {
  throw Napi::TypeError::New(env, message);
}

void need_arguments(const Napi::CallbackInfo& info, std::size_t n) {
  if (info.Length() < n) type_error(info.Env(), "not enough arguments");
}

std::string string_argument(const Napi::CallbackInfo& info, std::size_t i, const char* what) {
  if (!info[i].IsString()) type_error(info.Env(), what);
  return info[i].As<Napi::String>().Utf8Value();
}

// The directory argument. A name with an unpaired surrogate cannot name a real directory; its
// UTF-8 form would name another one (U+FFFD in its place), so it is reported as an error.
struct Directory {
  std::string path;
  bool well_formed = true;
};

Directory directory_argument(const Napi::CallbackInfo& info) {
  if (!info[0].IsString()) type_error(info.Env(), "the directory must be a string");
  // Read once as UTF-16; the UTF-8 path puts U+FFFD for an unpaired surrogate, as the host would.
  const Units units = info[0].As<Napi::String>().Utf16Value();
  return Directory{to_utf8(units), well_formed(units)};
}

constexpr const char* kBadDirectoryText = "the directory name is not well-formed text";

// JavaScript number to unsigned 64-bit: truncation toward zero, NaN and negatives to 0, values
// beyond the range saturate.
std::uint64_t count_argument(const Napi::CallbackInfo& info, std::size_t i) {
  if (!info[i].IsNumber()) type_error(info.Env(), "the count must be a number");
  const double v = info[i].As<Napi::Number>().DoubleValue();
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::optional<std::string> cache_setting() {
  // Read on the JavaScript thread, where the host changes the environment.
  const char* v = std::getenv(std::string(core::kSpikeCacheVariable).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string selftest_text(const Directory& dir) {
  if (!dir.well_formed) return core::selftest_json(core::Failure{kBadDirectoryText});
  return core::selftest_report(dir.path);
}

std::string spike_text(const Directory& dir, const core::SpikeOptions& options) {
  if (!dir.well_formed) return core::spike_json(core::Failure{kBadDirectoryText});
  return core::spike_report(options);
}

core::SpikeOptions spike_options(const Napi::CallbackInfo& info, Directory& dir) {
  core::SpikeOptions o;
  dir = directory_argument(info);
  o.directory = dir.path;
  o.count = count_argument(info, 1);
  o.platform = string_argument(info, 2, "the platform must be a string");
  o.cache_kb_setting = cache_setting();
  return o;
}

// Keeps this add-on mapped for the rest of the process once work runs off the JavaScript thread.
// A worker environment that loaded the add-on unloads it when it ends; a benchmark still running
// on its engine thread would then execute unmapped code.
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

// ---- selftestAsync: the host's worker pool ----

class SelfTestWork : public Napi::AsyncWorker {
 public:
  SelfTestWork(Napi::Env env, Directory dir)
      : Napi::AsyncWorker(env, "morvid-selftest"),
        deferred_(Napi::Promise::Deferred::New(env)),
        dir_(std::move(dir)),
        js_thread_(core::thread_label()) {}

  Napi::Promise promise() const { return deferred_.Promise(); }

 protected:
  void Execute() override {
    try {
      report_ = core::with_thread(selftest_text(dir_), js_thread_, core::thread_label());
    } catch (const std::exception& e) {
      SetError(e.what());
    } catch (...) {
      SetError("unknown");
    }
  }
  void OnOK() override { deferred_.Resolve(Napi::String::New(Env(), report_)); }
  void OnError(const Napi::Error& e) override {
    deferred_.Reject(Napi::Error::New(Env(), std::string(kFaultPrefix) + e.Message()).Value());
  }

 private:
  Napi::Promise::Deferred deferred_;
  Directory dir_;
  std::string js_thread_;
  std::string report_;
};

// ---- runSpikeAsync: its own engine thread, talking back through a thread-safe function ----

// One message from the engine thread to the JavaScript thread.
struct Delivery {
  enum class Kind { Progress, Settle };
  Kind kind = Kind::Settle;
  std::string text;  // the progress text, or the thread report that settles the promise
  // Progress: fulfilled once the callback has run (false: it threw, or it could not run).
  std::promise<bool>* delivered = nullptr;
  // Settle: reject with what the progress callback threw instead of resolving.
  bool reject_with_callback_error = false;
};

// What the JavaScript side keeps for one run; touched on the JavaScript thread only.
struct SpikeSettle {
  explicit SpikeSettle(Napi::Env env) : deferred(Napi::Promise::Deferred::New(env)) {}
  Napi::Promise::Deferred deferred;
  // What the progress callback threw, held as property "thrown" of an object (a reference cannot
  // hold a primitive, and a callback may throw one).
  Napi::ObjectReference callback_error;

  void keep_thrown(Napi::Env env, Napi::Value thrown) {
    Napi::Object holder = Napi::Object::New(env);
    // Defined, not set: a setter for "thrown" on Object.prototype would otherwise swallow the value
    // and leave the promise unsettled.
    holder.DefineProperty(Napi::PropertyDescriptor::Value("thrown", thrown, napi_default));
    callback_error = Napi::Persistent(holder);
  }
};

void call_js(Napi::Env env, Napi::Function callback, SpikeSettle* settle, Delivery* d);
using Channel = Napi::TypedThreadSafeFunction<SpikeSettle, Delivery, call_js>;

// The engine thread's way back. Once the thread-safe function has been finalised (the run is
// over, or the JavaScript environment is going away) it must not be touched again; `open`
// records that under the lock.
struct Link {
  std::mutex mu;
  bool open = true;
  Channel channel;

  bool post(Delivery* d) {
    std::lock_guard<std::mutex> lock(mu);
    // The queue is unbounded, so this call never blocks while the lock is held.
    return open && channel.BlockingCall(d) == napi_ok;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    if (open) channel.Release();
  }
};

void call_js(Napi::Env env, Napi::Function callback, SpikeSettle* settle, Delivery* d) {
  std::unique_ptr<Delivery> owned(d);
  if (env == nullptr || settle == nullptr) {  // the environment is going away
    if (d->delivered != nullptr) d->delivered->set_value(false);
    return;
  }
  if (d->kind == Delivery::Kind::Progress) {
    bool ok = false;
    try {
      if (callback.IsEmpty() || !callback.IsFunction()) {
        settle->keep_thrown(env, Napi::TypeError::New(env, "not a function").Value());
      } else {
        callback.Call(env.Undefined(), {Napi::String::New(env, d->text)});
        ok = true;
      }
    } catch (const Napi::Error& e) {
      try {
        settle->keep_thrown(env, e.Value());
      } catch (...) {
      }
    } catch (...) {
    }
    d->delivered->set_value(ok);
    return;
  }
  try {
    if (d->reject_with_callback_error) {
      settle->deferred.Reject(settle->callback_error.IsEmpty()
                                  ? Napi::Error::New(env, "the progress callback failed").Value()
                                  : settle->callback_error.Value().Get("thrown"));
    } else {
      settle->deferred.Resolve(Napi::String::New(env, d->text));
    }
  } catch (...) {
    // The environment cannot take a value any more; nobody is waiting for the promise.
  }
}

struct SpikeTask {
  std::shared_ptr<Link> link;
  Directory dir;
  core::SpikeOptions options;
  std::string js_thread;
  bool progress = false;
};

void name_engine_thread() {
#if defined(__APPLE__)
  pthread_setname_np(kEngineThreadName);
#else
  pthread_setname_np(pthread_self(), kEngineThreadName);
#endif
}

void* engine_thread(void* arg) {
  std::unique_ptr<SpikeTask> task(static_cast<SpikeTask*>(arg));
  name_engine_thread();
  bool run = true;
  if (task->progress) {
    std::promise<bool> delivered;
    std::future<bool> done = delivered.get_future();
    auto* d = new Delivery{Delivery::Kind::Progress, "started", &delivered, false};
    if (task->link->post(d)) {
      run = done.get();
    } else {
      delete d;
      task->link->release();
      return nullptr;
    }
  }
  auto* settle = new Delivery{};
  if (run) {
    std::string report;
    try {
      report = spike_text(task->dir, task->options);
    } catch (...) {
      report = core::spike_json(core::Failure{"the benchmark failed unexpectedly"});
    }
    settle->text = core::with_thread(report, task->js_thread, core::thread_label());
  } else {
    settle->reject_with_callback_error = true;
  }
  if (!task->link->post(settle)) delete settle;
  task->link->release();
  return nullptr;
}

}  // namespace

Napi::Value store_selftest(const Napi::CallbackInfo& info) {
  need_arguments(info, 1);
  const Directory dir = directory_argument(info);
  return Napi::String::New(info.Env(), selftest_text(dir));
}

Napi::Value store_run_spike(const Napi::CallbackInfo& info) {
  need_arguments(info, 3);
  Directory dir;
  const core::SpikeOptions options = spike_options(info, dir);
  return Napi::String::New(info.Env(), spike_text(dir, options));
}

Napi::Value store_selftest_async(const Napi::CallbackInfo& info) {
  need_arguments(info, 1);
  keep_module_loaded();
  auto* work = new SelfTestWork(info.Env(), directory_argument(info));
  const Napi::Promise promise = work->promise();
  work->Queue();  // the worker deletes itself when done
  return promise;
}

Napi::Value store_run_spike_async(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  need_arguments(info, 3);
  auto task = std::make_unique<SpikeTask>();
  task->options = spike_options(info, task->dir);
  task->js_thread = core::thread_label();
  task->progress = info.Length() >= 4 && info[3].IsFunction();
  keep_module_loaded();

  auto* settle = new SpikeSettle(env);
  const Napi::Promise promise = settle->deferred.Promise();
  auto link = std::make_shared<Link>();
  // The finaliser runs on the JavaScript thread once the engine thread has let go, or when the
  // environment goes away first; either way the engine thread must not post again.
  auto* keep = new std::shared_ptr<Link>(link);
  const auto finalize = [](Napi::Env, std::shared_ptr<Link>* held, SpikeSettle* s) {
    {
      std::lock_guard<std::mutex> lock((*held)->mu);
      (*held)->open = false;
    }
    delete held;
    delete s;
  };
  try {
    link->channel = task->progress
                        ? Channel::New(env, info[3].As<Napi::Function>(), "morvid-engine", 0, 1,
                                       settle, finalize, keep)
                        : Channel::New(env, "morvid-engine", 0, 1, settle, finalize, keep);
  } catch (...) {
    delete keep;
    delete settle;
    throw;
  }
  task->link = link;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  SpikeTask* raw = task.release();
  const int rc = pthread_create(&thread, &attr, engine_thread, raw);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete raw;
    link->release();
    throw Napi::Error::New(env,
                           std::string("could not start the engine thread: ") + std::strerror(rc));
  }
  return promise;
}

}  // namespace morvid::bridge
