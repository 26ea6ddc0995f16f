/*
 * Labels threads and wraps a result with the labels of the JS thread and the worker thread.
 * thread_label numbers each thread on its first call from a shared counter that starts at 1.
 * with_thread inserts result unchanged as JSON and sets offJsThread when the two labels differ.
 */
#include "morvid/core/thread_report.hpp"

#include <atomic>
#include <cstdint>

#include "json_writer.hpp"

namespace morvid::core {

std::string thread_label() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return "ThreadId(" + std::to_string(mine) + ")";
}

std::string with_thread(std::string_view result, std::string_view js_thread,
                        std::string_view worker_thread) {
  std::string out = "{\"result\":";
  out.append(result);
  out += ",\"thread\":{\"jsThread\":";
  json::append_string(out, js_thread);
  out += ",\"workerThread\":";
  json::append_string(out, worker_thread);
  out += ",\"offJsThread\":";
  out += js_thread != worker_thread ? "true" : "false";
  out += "}}";
  return out;
}

}  // namespace morvid::core
