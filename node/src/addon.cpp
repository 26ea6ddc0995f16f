/*
 * Keeps one Addon per JavaScript environment as that environment's instance data, with no
 * finaliser. `install` makes it, registers the cleanup hook that takes ownership, then keeps
 * `JSON.parse` and builds the makers. `find`, `of` and `makers_of` read the Addon back from the
 * instance data. `track` gathers engine-thread links, and `cleanup` closes the live ones before
 * freeing the reference, the makers and the Addon, then clears the instance data.
 */
#include "addon.hpp"

#include <algorithm>

#include "convert.hpp"
#include "fault.hpp"
#include "morvid/core/thread_report.hpp"

namespace morvid::bridge {

Addon::Addon(napi_env env) : env_(env), js_thread_(core::thread_label()) {}

void Addon::install(Napi::Env env) {
  // The unique_ptr owns the Addon until the cleanup hook is registered, so a throw before that
  // point frees it.
  std::unique_ptr<Addon> addon(new Addon(env));
  // No finaliser on the instance data: the cleanup hook frees it, and it runs before the host
  // lets go of the environment's Node-API state.
  NAPI_THROW_IF_FAILED_VOID(env, napi_set_instance_data(env, addon.get(), nullptr, nullptr));
  if (napi_add_env_cleanup_hook(env, &Addon::cleanup, addon.get()) != napi_ok) {
    // Unsets the instance data before the unique_ptr frees the Addon on the throw below, so that
    // `find` and `of` cannot reach freed memory.
    napi_set_instance_data(env, nullptr, nullptr, nullptr);
    throw Fault("napi_add_env_cleanup_hook failed");
  }
  Addon* kept = addon.release();  // owned by the cleanup hook from here
  // These steps run only after ownership has passed to the hook, so the hook is what frees the
  // Addon from here on.
  kept->keep_json_parse();
  kept->makers_.make(env);
}

void Addon::keep_json_parse() noexcept {
  napi_value global = nullptr;
  napi_value json = nullptr;
  napi_value parse = nullptr;
  napi_valuetype type = napi_undefined;
  if (napi_get_global(env_, &global) != napi_ok ||
      napi_get_named_property(env_, global, "JSON", &json) != napi_ok ||
      napi_typeof(env_, json, &type) != napi_ok || type != napi_object ||
      napi_get_named_property(env_, json, "parse", &parse) != napi_ok ||
      napi_typeof(env_, parse, &type) != napi_ok || type != napi_function ||
      napi_create_reference(env_, parse, 1, &json_parse_) != napi_ok) {
    // Results then always take the property-by-property way.
    json_parse_ = nullptr;
    clear_exception(env_);
  }
}

napi_value Addon::json_parse() const noexcept {
  napi_value fn = nullptr;
  // Gives nullptr both when no reference was kept at load and when reading it back fails; callers
  // cannot tell the two apart.
  if (json_parse_ == nullptr || napi_get_reference_value(env_, json_parse_, &fn) != napi_ok)
    return nullptr;
  return fn;
}

const Addon* Addon::find(napi_env env) noexcept {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<const Addon*>(data);
}

const Makers* makers_of(napi_env env) noexcept {
  const Addon* addon = Addon::find(env);
  // Gives nullptr both when there is no Addon and when its makers are not ready, so callers handle
  // both the same way.
  return addon != nullptr && addon->makers().ready() ? &addon->makers() : nullptr;
}

Addon& Addon::of(Napi::Env env) {
  void* data = nullptr;
  check(napi_get_instance_data(env, &data), "napi_get_instance_data");
  // The instance data is null after `cleanup` has run, and a null becomes a Fault instead of a
  // dereference.
  if (data == nullptr) throw Fault("the add-on has no state in this environment");
  return *static_cast<Addon*>(data);
}

void Addon::track(std::weak_ptr<ThreadLink> link) {
  // Dropping expired links before each push keeps the vector from growing by one for every thread
  // started.
  std::erase_if(links_, [](const std::weak_ptr<ThreadLink>& l) { return l.expired(); });
  links_.push_back(std::move(link));
}

void Addon::cleanup(void* data) noexcept {
  // Takes ownership back from the hook's data pointer, so the Addon is freed when this function
  // returns.
  std::unique_ptr<Addon> addon(static_cast<Addon*>(data));
  // Only links that some thread still holds are closed; expired ones are skipped.
  for (const std::weak_ptr<ThreadLink>& l : addon->links_) {
    if (std::shared_ptr<ThreadLink> live = l.lock()) live->close();
  }
  if (addon->json_parse_ != nullptr) napi_delete_reference(addon->env_, addon->json_parse_);
  addon->makers_.release(addon->env_);
  // Nothing may find the freed state afterwards.
  napi_set_instance_data(addon->env_, nullptr, nullptr, nullptr);
}

}  // namespace morvid::bridge
