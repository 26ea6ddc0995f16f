#include "addon.hpp"

#include <algorithm>

#include "fault.hpp"
#include "morvid/core/thread_report.hpp"

namespace morvid::bridge {

Addon::Addon(napi_env env) : env_(env), js_thread_(core::thread_label()) {}

void Addon::install(Napi::Env env) {
  std::unique_ptr<Addon> addon(new Addon(env));
  // No finaliser on the instance data: the cleanup hook frees it, and it runs before the host
  // lets go of the environment's Node-API state.
  NAPI_THROW_IF_FAILED_VOID(env, napi_set_instance_data(env, addon.get(), nullptr, nullptr));
  if (napi_add_env_cleanup_hook(env, &Addon::cleanup, addon.get()) != napi_ok) {
    napi_set_instance_data(env, nullptr, nullptr, nullptr);
    throw Fault("napi_add_env_cleanup_hook failed");
  }
  addon.release();  // owned by the cleanup hook from here
}

Addon& Addon::of(Napi::Env env) {
  void* data = nullptr;
  check(napi_get_instance_data(env, &data), "napi_get_instance_data");
  if (data == nullptr) throw Fault("the add-on has no state in this environment");
  return *static_cast<Addon*>(data);
}

void Addon::track(std::weak_ptr<ThreadLink> link) {
  std::erase_if(links_, [](const std::weak_ptr<ThreadLink>& l) { return l.expired(); });
  links_.push_back(std::move(link));
}

void Addon::cleanup(void* data) noexcept {
  std::unique_ptr<Addon> addon(static_cast<Addon*>(data));
  for (const std::weak_ptr<ThreadLink>& l : addon->links_) {
    if (std::shared_ptr<ThreadLink> live = l.lock()) live->close();
  }
  // Nothing may find the freed state afterwards.
  napi_set_instance_data(addon->env_, nullptr, nullptr, nullptr);
}

}  // namespace morvid::bridge
