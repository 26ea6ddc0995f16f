// The add-on's state for one JavaScript environment (the main thread, or one worker).
//
// The add-on is context-aware: each environment that loads it gets its own Addon, made when the
// module entry runs there, kept as that environment's instance data, and freed by the
// environment's cleanup hook when it goes away. Nothing is shared between environments. Only the
// environment's JavaScript thread touches its Addon.
#pragma once

#include <napi.h>

#include <memory>
#include <string>
#include <vector>

#include "makers.hpp"

namespace morvid::bridge {

// An engine thread's way back to the environment that started it. `close` is called once the
// environment can take no more deliveries; afterwards the engine thread must not post.
class ThreadLink {
 public:
  virtual ~ThreadLink() = default;
  virtual void close() noexcept = 0;
};

class Addon {
 public:
  // Makes this environment's Addon and registers its cleanup hook; run once by the module entry.
  // Throws Napi::Error if the host refuses.
  static void install(Napi::Env env);

  // This environment's Addon. Throws Fault if there is none (the environment is going away).
  static Addon& of(Napi::Env env);

  // This environment's Addon, or nullptr when there is none.
  static const Addon* find(napi_env env) noexcept;

  // The label of the environment's JavaScript thread ("ThreadId(n)"), as the thread reports of
  // selftestAsync and runSpikeAsync name it.
  const std::string& js_thread() const noexcept { return js_thread_; }

  // Remembers the link of an engine thread started from this environment, so that the cleanup
  // hook can close it as the environment's teardown begins. Links already gone are forgotten on
  // the way.
  void track(std::weak_ptr<ThreadLink> link);

  // The JSON.parse that the environment had when the add-on was loaded, or nullptr when it could
  // not be read as a function then. Kept from the load on, so that no call reads the global.
  napi_value json_parse() const noexcept;

  // The makers compiled for this environment when the add-on was loaded (makers.hpp).
  const Makers& makers() const noexcept { return makers_; }

 private:
  explicit Addon(napi_env env);
  static void cleanup(void* addon) noexcept;
  void keep_json_parse() noexcept;

  napi_env env_;
  std::string js_thread_;
  std::vector<std::weak_ptr<ThreadLink>> links_;
  napi_ref json_parse_ = nullptr;
  Makers makers_;
};

}  // namespace morvid::bridge
