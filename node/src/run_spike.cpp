// runSpike(directory, count, platform): the benchmark report, run on the calling thread.
#include "store_args.hpp"
#include "store_exports.hpp"

namespace morvid::bridge {

Napi::Value store_run_spike(const Napi::CallbackInfo& info) {
  Directory dir;
  const core::SpikeOptions options = spike_options(info, dir);
  return Napi::String::New(info.Env(), spike_text(dir, options));
}

}  // namespace morvid::bridge
