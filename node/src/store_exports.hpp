// The event-store exports: the self-test and the store benchmark, each synchronous and
// asynchronous, one file each (selftest.cpp, run_spike.cpp, selftest_async.cpp,
// run_spike_async.cpp). They throw TypeErrors for missing or wrongly typed arguments
// ("not enough arguments" when one is missing), and runSpikeAsync an Error when its thread cannot
// start; every other failure is reported inside the returned JSON text.
#pragma once

#include <napi.h>

namespace morvid::bridge {

// selftest(directory): the self-test's JSON text, run on the calling thread.
Napi::Value store_selftest(const Napi::CallbackInfo& info);

// runSpike(directory, count, platform): the benchmark report's JSON text, run on the calling
// thread; the benchmark database is deleted afterwards.
Napi::Value store_run_spike(const Napi::CallbackInfo& info);

// selftestAsync(directory): a promise of the thread report wrapping the self-test's text; the
// self-test runs on the host's worker pool.
Napi::Value store_selftest_async(const Napi::CallbackInfo& info);

// runSpikeAsync(directory, count, platform, progress?): a promise of the thread report wrapping
// the benchmark report. The benchmark runs on a new thread named "morvid-engine"; a progress
// function, if given, is called once with "started" before the benchmark begins, and the engine
// thread waits for that call to finish. If the progress function throws, the benchmark does not
// run and the promise is rejected with what it threw.
Napi::Value store_run_spike_async(const Napi::CallbackInfo& info);

}  // namespace morvid::bridge
