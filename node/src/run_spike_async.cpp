// runSpikeAsync(directory, count, platform, progress?): the store benchmark on a thread of its
// own named "morvid-engine", talking back to the JavaScript thread through a thread-safe
// function: one optional progress delivery ("started"), then the settlement of the promise.
#include <pthread.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "addon.hpp"
#include "async_work.hpp"
#include "morvid/core/thread_report.hpp"
#include "store_args.hpp"
#include "store_exports.hpp"

namespace morvid::bridge {

namespace {

constexpr const char* kEngineThreadName = "morvid-engine";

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

struct Link;

// What the JavaScript side keeps for one run; touched on the JavaScript thread only. The
// thread-safe function owns it and frees it in its finaliser.
struct SpikeSettle {
  SpikeSettle(Napi::Env env, std::shared_ptr<Link> l)
      : deferred(Napi::Promise::Deferred::New(env)), link(std::move(l)) {}
  Napi::Promise::Deferred deferred;
  // What the progress callback threw, held as property "thrown" of an object (a reference cannot
  // hold a primitive, and a callback may throw one).
  Napi::ObjectReference callback_error;
  std::shared_ptr<Link> link;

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
// over) or the environment has begun to go away, it must not be touched again; `open` records
// that under the lock.
struct Link final : ThreadLink {
  std::mutex mu;
  bool open = true;
  Channel channel;

  // Hands `d` over to the JavaScript thread; false (and `d` still the caller's) when the way
  // back is closed.
  bool post(std::unique_ptr<Delivery>& d) {
    std::lock_guard<std::mutex> lock(mu);
    // The queue is unbounded, so this call never blocks while the lock is held.
    if (!open || channel.BlockingCall(d.get()) != napi_ok) return false;
    d.release();  // call_js owns it now
    return true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    if (open) channel.Release();
  }
  void close() noexcept override {
    std::lock_guard<std::mutex> lock(mu);
    open = false;
  }
};

void deliver_progress(Napi::Env env, Napi::Function callback, SpikeSettle& settle,
                      const Delivery& d) {
  bool ok = false;
  try {
    if (callback.IsEmpty() || !callback.IsFunction()) {
      settle.keep_thrown(env, Napi::TypeError::New(env, "not a function").Value());
    } else {
      callback.Call(env.Undefined(), {Napi::String::New(env, d.text)});
      ok = true;
    }
  } catch (const Napi::Error& e) {
    try {
      settle.keep_thrown(env, e.Value());
    } catch (...) {
    }
  } catch (...) {
  }
  d.delivered->set_value(ok);
}

void call_js(Napi::Env env, Napi::Function callback, SpikeSettle* settle, Delivery* raw) {
  const std::unique_ptr<Delivery> d(raw);
  if (env == nullptr || settle == nullptr) {  // the environment is going away
    if (d->delivered != nullptr) d->delivered->set_value(false);
    return;
  }
  if (d->kind == Delivery::Kind::Progress) {
    deliver_progress(env, callback, *settle, *d);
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

void engine_thread(const SpikeTask& task) {
  name_engine_thread();
  bool run = true;
  if (task.progress) {
    std::promise<bool> delivered;
    std::future<bool> done = delivered.get_future();
    auto d = std::make_unique<Delivery>(
        Delivery{Delivery::Kind::Progress, "started", &delivered, false});
    if (!task.link->post(d)) {
      task.link->release();
      return;
    }
    run = done.get();
  }
  auto settle = std::make_unique<Delivery>();
  if (run) {
    std::string report;
    try {
      report = spike_text(task.dir, task.options);
    } catch (...) {
      report = core::spike_json(core::Failure{"the benchmark failed unexpectedly"});
    }
    settle->text = core::with_thread(report, task.js_thread, core::thread_label());
  } else {
    settle->reject_with_callback_error = true;
  }
  (void)task.link->post(settle);
  task.link->release();
}

}  // namespace

Napi::Value store_run_spike_async(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  SpikeTask task;
  task.options = spike_options(info, task.dir);
  Addon& addon = Addon::of(env);
  task.js_thread = addon.js_thread();
  task.progress = info.Length() >= 4 && info[3].IsFunction();
  // The engine thread may outlive a worker environment that started it.
  keep_module_loaded();

  auto link = std::make_shared<Link>();
  addon.track(link);
  auto settle = std::make_unique<SpikeSettle>(env, link);
  const Napi::Promise promise = settle->deferred.Promise();
  // The finaliser runs on the JavaScript thread once the engine thread has let go, or when the
  // environment goes away first; either way the engine thread must not post again.
  const auto finalize = [](Napi::Env, void*, SpikeSettle* s) {
    const std::unique_ptr<SpikeSettle> owned(s);
    owned->link->close();
  };
  link->channel = task.progress
                      ? Channel::New(env, info[3].As<Napi::Function>(), kEngineThreadName, 0, 1,
                                     settle.get(), finalize)
                      : Channel::New(env, kEngineThreadName, 0, 1, settle.get(), finalize);
  settle.release();  // the thread-safe function owns it now
  task.link = link;

  try {
    std::thread(engine_thread, std::move(task)).detach();
  } catch (const std::system_error& e) {
    link->release();
    throw Napi::Error::New(env,
                           std::string("could not start the engine thread: ") + e.code().message());
  }
  return promise;
}

}  // namespace morvid::bridge
