/*
 * Checks that with_thread puts the result text unchanged under "result" next to both thread
 * labels, and that thread_label gives one label per thread. offJsThread is true when the two
 * labels differ and false when they match.
 */
#include "morvid/core/thread_report.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace morvid::core {
namespace {

TEST(ThreadReport, WrapsTheResultVerbatim) {
  EXPECT_EQ(with_thread(R"j({"ok":true})j", "ThreadId(1)", "ThreadId(7)"),
            R"j({"result":{"ok":true},"thread":{"jsThread":"ThreadId(1)",)j"
            R"j("workerThread":"ThreadId(7)","offJsThread":true}})j");
  EXPECT_EQ(with_thread("{}", "ThreadId(3)", "ThreadId(3)"),
            R"j({"result":{},"thread":{"jsThread":"ThreadId(3)","workerThread":"ThreadId(3)",)j"
            R"j("offJsThread":false}})j");
}

TEST(ThreadReport, LabelsAreStablePerThreadAndUniqueAcrossThreads) {
  const std::string here = thread_label();
  EXPECT_EQ(thread_label(), here);
  EXPECT_EQ(here.rfind("ThreadId(", 0), 0u);
  EXPECT_EQ(here.back(), ')');
  std::string there;
  // A label read on a fresh thread must differ from this thread's label.
  std::thread([&there] { there = thread_label(); }).join();
  EXPECT_NE(there, here);
}

}  // namespace
}  // namespace morvid::core
