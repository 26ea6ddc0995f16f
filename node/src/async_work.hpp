// Work on the host's worker pool that settles a promise: the shared shape of selftestAsync and
// the comparison exports.
//
// The export reads its arguments on the JavaScript thread, makes a PromiseWork that owns
// everything the worker needs, and returns PromiseWork::queue(...). The worker runs `run` and
// touches no JavaScript value; back on the JavaScript thread `result` builds the value that
// resolves the promise. A C++ exception from either rejects the promise with an Error whose
// message starts with kFaultPrefix; nothing is thrown into the host.
//
// An environment that is torn down (a worker terminated) waits for its queued work to finish
// before it lets go of the add-on, so pool work needs no pin; a thread of the add-on's own that
// may outlive the environment does (keep_module_loaded).
#pragma once

#include <napi.h>

#include <memory>

namespace morvid::bridge {

class PromiseWork : public Napi::AsyncWorker {
 public:
  // Queues `work` on the host's worker pool and returns its promise. The pool owns the work from
  // here and deletes it once the promise is settled. Throws Napi::Error if it cannot be queued.
  static Napi::Promise queue(std::unique_ptr<PromiseWork> work);

 protected:
  // `name` names the work for the host's async hooks.
  PromiseWork(Napi::Env env, const char* name);

  // On the worker: the work itself.
  virtual void run() = 0;
  // On the JavaScript thread, after run() returned: the value that resolves the promise.
  virtual Napi::Value result(Napi::Env env) = 0;

 private:
  void Execute() final;
  void OnOK() final;
  void OnError(const Napi::Error& e) final;
  void reject(const std::string& message) noexcept;

  Napi::Promise::Deferred deferred_;
};

// Keeps this add-on mapped for the rest of the process. A worker environment that loaded the
// add-on unloads it when it ends; a thread of the add-on's own still running then would execute
// unmapped code. Cheap after the first call.
void keep_module_loaded();

}  // namespace morvid::bridge
