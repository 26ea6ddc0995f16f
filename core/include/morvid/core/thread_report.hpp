// Thread labels and the thread report that the asynchronous self-test and benchmark return.
#pragma once

#include <string>
#include <string_view>

namespace morvid::core {

// The calling thread's label: "ThreadId(" + a process-unique decimal number + ")". Numbers are
// handed out from 1 upward, the first time each thread asks.
std::string thread_label();

// {"result":R,"thread":{"jsThread":"J","workerThread":"W","offJsThread":B}} with no spaces: R is
// `result` inserted verbatim (it is already JSON text), B is true when the labels differ.
std::string with_thread(std::string_view result, std::string_view js_thread,
                        std::string_view worker_thread);

}  // namespace morvid::core
