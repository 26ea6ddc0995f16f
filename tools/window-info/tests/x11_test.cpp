// The real window lister against a private X server (Xvfb), with windows opened by a small test
// client; and without any display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "subprocess.hpp"

namespace morvid::testing {
namespace {

using std::chrono::milliseconds;

// A pid no process can have (above the kernel's largest pid_max).
constexpr const char* kNoSuchPid = "2147483000";

// Shares one Xvfb server among the suite's tests; each test starts its own client windows on it
// and runs the lister binary as a child process with DISPLAY pointing at it.
class XServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // When the macro holds a NOTFOUND marker, no server is started, display_ stays empty and every
    // test in the suite skips.
    if (std::string(MORVID_XVFB).find("NOTFOUND") != std::string::npos) return;
    // -displayfd lets the server pick a free display and tell us which.
    server_ = new std::optional<Subprocess>(
        Subprocess::start({MORVID_XVFB, "-displayfd", "1", "-screen", "0", "1280x1024x24",
                           "-nolisten", "tcp", "-noreset"}));
    if (!*server_) return;
    // The server writes the display number it chose as a line on its standard output, descriptor
    // 1; if no line arrives within 15 seconds, display_ stays empty and the tests skip rather than
    // fail.
    if (auto number = (*server_)->read_line(milliseconds(15000))) display_ = ":" + *number;
  }

  // Runs after the suite's last test: sends SIGTERM to the server if it started, then releases the
  // holder and leaves the pointer null.
  static void TearDownTestSuite() {
    if (server_ && *server_) kill((*server_)->pid(), SIGTERM);
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "no Xvfb";
  }

  // Starts the test client with `args`; returns it once its windows exist, with their ids.
  std::optional<Subprocess> open_windows(std::vector<std::string> args,
                                         std::vector<std::string>& ids) {
    // The fixture client prints a line starting with "ready" followed by its window ids in the
    // order the --window options were given, so tests index ids by that order. Any other first
    // line, or none within 10 seconds, gives no client.
    args.insert(args.begin(), MORVID_XWIN_FIXTURE);
    auto client = Subprocess::start(args, {{"DISPLAY", display_}});
    if (!client) return client;
    const auto ready = client->read_line(milliseconds(10000));
    if (!ready || ready->rfind("ready", 0) != 0) return std::nullopt;
    // substr(5) drops the word "ready"; the ids follow, separated by spaces.
    std::istringstream words(ready->substr(5));
    for (std::string id; words >> id;) ids.push_back(id);
    return client;
  }

  // Each run must exit with status 0; the result is the lister's standard output.
  std::string lister(std::vector<std::string> args) {
    args.insert(args.begin(), MORVID_WINDOW_INFO);
    const Finished f = run(args, {{"DISPLAY", display_}});
    EXPECT_EQ(f.status, 0);
    return f.out;
  }

  // Builds an expected output line the way the lister writes one: fields joined by 0x1f, then a
  // newline.
  static std::string line(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) out += '\x1f';
      out += fields[i];
    }
    return out + "\n";
  }

  static inline std::optional<Subprocess>* server_ = nullptr;
  static inline std::string display_;
};

TEST_F(XServer, ListsViewableWindowsInStackingOrder) {
  // This process's pid is passed as the caller in most runs, so window 1, which claims it, is left
  // out of them.
  const std::string me = std::to_string(getpid());
  std::vector<std::string> ids;
  // Created bottom to top: without a window manager the last one opened is in front.
  auto client = open_windows({"--window",
                              "10",
                              "20",
                              "300",
                              "200",
                              "--title",
                              "Back",
                              "--pid",
                              kNoSuchPid,
                              "--class",
                              "Backapp",  // 0
                              "--window",
                              "40",
                              "40",
                              "400",
                              "300",
                              "--title",
                              "Mine",
                              "--pid",
                              me,  // 1
                              "--window",
                              "0",
                              "0",
                              "200",
                              "150",
                              "--wm-name",
                              "Caf\xe9",  // 2
                              "--window",
                              "5",
                              "5",
                              "600",
                              "600",
                              "--title",
                              "Menu",
                              "--override",  // 3
                              "--window",
                              "1",
                              "1",
                              "9",
                              "9",
                              "--title",
                              "Tiny",  // 4
                              "--window",
                              "100",
                              "100",
                              "60",
                              "40",
                              "--title",
                              "Strip",  // 5
                              "--window",
                              "-50",
                              "30",
                              "200",
                              "100",
                              "--title",
                              "a\x1f"
                              "b\nc",  // 6
                              "--window",
                              "0",
                              "0",
                              "700",
                              "700",
                              "--title",
                              "Unmapped",
                              "--unmapped",  // 7
                              "--window",
                              "0",
                              "0",
                              "700",
                              "700",
                              "--title",
                              "Hidden",
                              "--hidden",  // 8
                              "--window",
                              "0",
                              "0",
                              "1280",
                              "1024",
                              "--title",
                              "Desk",
                              "--desktop",  // 9
                              "--window",
                              "0",
                              "990",
                              "1280",
                              "34",
                              "--title",
                              "Panel",
                              "--dock"},  // 10
                             ids);
  ASSERT_TRUE(client);
  ASSERT_EQ(ids.size(), 11u);
  // Of the eleven windows only four remain: 1 is the caller's, 3 is override-redirect and 10 a
  // dock (neither on layer 0), 4 is under 10 by 10, 7 is unmapped, 8 hidden and 9 a desktop
  // window. Window 2's WM_NAME is Latin-1 and comes out as UTF-8; window 0's pid names no process
  // here, so its owner is its WM_CLASS.
  const std::string expected_all =
      line({ids[6], "xwin-fixture",
            "a\x1f"
            "b\nc",
            "-50", "30", "200", "100"}) +
      line({ids[5], "xwin-fixture", "Strip", "100", "100", "60", "40"}) +
      line({ids[2], "xwin-fixture", "Caf\xc3\xa9", "0", "0", "200", "150"}) +
      line({ids[0], "Backapp", "Back", "10", "20", "300", "200"});
  EXPECT_EQ(lister({"all", me}), expected_all);

  // The window claimed by the caller's pid shows up, under the caller's name, once another pid
  // is passed.
  std::string my_name;
  // /proc/self/comm holds this process's name, the owner expected for "Mine" because its
  // _NET_WM_PID is this pid.
  std::getline(std::ifstream("/proc/self/comm"), my_name);
  // Only containment is checked, because the other windows' lines surround this one.
  const std::string all_zero = lister({"all", "0"});
  EXPECT_NE(all_zero.find(line({ids[1], my_name, "Mine", "40", "40", "400", "300"})),
            std::string::npos);

  // "Strip" is only 40 high; "a␟b␟c" is the first one of at least 50 by 50.
  EXPECT_EQ(lister({"frontmost", me}), line({"xwin-fixture",
                                             "a\x1f"
                                             "b\nc",
                                             "-50,30,200,100", ids[6]}));
  // Window 6 spans x -50 to 150 and y 30 to 130, so (149,130) lies on its bottom edge and
  // (150,130) on its corner; both count as inside.
  EXPECT_EQ(lister({"at-cursor", "149", "130", me}), line({ids[6], "xwin-fixture",
                                                           "a\x1f"
                                                           "b\nc",
                                                           "-50,30,200,100"}));
  EXPECT_EQ(lister({"at-cursor", "150", "130", me}), line({ids[6], "xwin-fixture",
                                                           "a\x1f"
                                                           "b\nc",
                                                           "-50,30,200,100"}));
  // At x 150.5 window 6 no longer contains the point; "Strip" (x 100 to 160, y 100 to 140) does
  // but is only 40 high, so the choice passes to window 2 at 0 to 200 by 0 to 150.
  EXPECT_EQ(lister({"at-cursor", "150.5", "130", me}),
            line({ids[2], "xwin-fixture", "Caf\xc3\xa9", "0,0,200,150"}));
  // Inside "Mine" (left out) and "Back" behind it.
  EXPECT_EQ(lister({"at-cursor", "250", "200", me}),
            line({ids[0], "Backapp", "Back", "10,20,300,200"}));
  // The only window covering (900,900) is the desktop window, which is left out, so a lone newline
  // is printed.
  EXPECT_EQ(lister({"at-cursor", "900", "900", me}), "\n");
  // Closing its standard input is expected to end the fixture, which must exit with status 0
  // within 5 seconds.
  client->close_stdin();
  EXPECT_EQ(client->wait(milliseconds(5000)), 0);
}

TEST_F(XServer, WindowOwnerComesFromTheServerWhenTheClientGivesNoPid) {
  std::vector<std::string> ids;
  auto client = open_windows({"--window", "0", "0", "100", "100", "--title", "NoPid"}, ids);
  ASSERT_TRUE(client);
  // The window sets no _NET_WM_PID, so its owner pid comes from the X resource extension; passing
  // that pid as the caller must then leave the window out, which shows the server reported the
  // fixture's own pid.
  const std::string fixture = std::to_string(client->pid());
  EXPECT_EQ(lister({"all", "0"}), line({ids[0], "xwin-fixture", "NoPid", "0", "0", "100", "100"}));
  EXPECT_EQ(lister({"all", fixture}), "");
}

TEST_F(XServer, APidFromAnotherHostNamesNoLocalProcess) {
  std::vector<std::string> ids;
  const std::string me = std::to_string(getpid());
  auto client = open_windows({"--window", "0", "0", "100", "100", "--title", "Far", "--pid", me,
                              "--machine", "elsewhere.invalid", "--class", "Remote"},
                             ids);
  ASSERT_TRUE(client);
  // The window claims this test's pid but names another machine, so the pid is not looked up
  // locally and the owner falls back to the WM_CLASS "Remote".
  EXPECT_EQ(lister({"all", "0"}), line({ids[0], "Remote", "Far", "0", "0", "100", "100"}));
}

TEST_F(XServer, FramedClientsAreMeasuredByTheirFrames) {
  std::vector<std::string> ids;
  auto client =
      open_windows({"--window", "30", "40", "200", "100", "--title", "Inside", "--framed"}, ids);
  ASSERT_TRUE(client);
  // The reported height, 120, is 20 more than the 100 asked for, while the origin stays at
  // (30,40): the lister measures the frame the fixture puts around the client rather than the
  // client itself.
  EXPECT_EQ(lister({"all", "0"}),
            line({ids[0], "xwin-fixture", "Inside", "30", "40", "200", "120"}));
}

TEST_F(XServer, TitlesThatAreNotUtf8AreRepaired) {
  std::vector<std::string> ids;
  auto client = open_windows({"--window", "0", "0", "100", "100", "--raw-title",
                              "bad\xff"
                              "byte",
                              "--window", "200", "0", "100", "100"},
                             ids);
  ASSERT_TRUE(client);
  // The untitled second window, created later and so in front, comes first with an empty title;
  // the invalid 0xFF byte in the first title becomes U+FFFD.
  EXPECT_EQ(lister({"all", "0"}), line({ids[1], "xwin-fixture", "", "200", "0", "100", "100"}) +
                                      line({ids[0], "xwin-fixture",
                                            "bad\xEF\xBF\xBD"
                                            "byte",
                                            "0", "0", "100", "100"}));
}

TEST_F(XServer, FollowsTheWindowManagersStackingAndFrames) {
  std::vector<std::string> ids;
  // The window manager's list says 2 is at the back and 0 in front, whatever the X order.
  auto client = open_windows({"--fake-wm", "2,1,0", "--window",  "100", "100", "200",     "150",
                              "--title",   "Zero",  "--extents", "2",   "3",   "20",      "4",
                              "--window",  "0",     "0",         "300", "300", "--title", "One",
                              "--window",  "0",     "0",         "400", "400", "--title", "Two"},
                             ids);
  ASSERT_TRUE(client);
  // The fake manager's stacking list "2,1,0" runs back to front, so the lister prints 0, 1, 2.
  // Frame extents 2, 3, 20, 4 are left, right, top, bottom: the 200 by 150 window at (100,100)
  // becomes x 98, y 80, width 205, height 174.
  EXPECT_EQ(lister({"all", "0"}),
            line({ids[0], "xwin-fixture", "Zero", "98", "80", "205", "174"}) +
                line({ids[1], "xwin-fixture", "One", "0", "0", "300", "300"}) +
                line({ids[2], "xwin-fixture", "Two", "0", "0", "400", "400"}));
  // Frontmost takes Zero as the first window in the manager's order, with its frame-extended
  // rectangle.
  EXPECT_EQ(lister({"frontmost", "0"}), line({"xwin-fixture", "Zero", "98,80,205,174", ids[0]}));
}

TEST_F(XServer, IgnoresTheListOfAWindowManagerThatHasGone) {
  std::vector<std::string> ids;
  // --stale-wm publishes a stacking list "1,0" that would put "Lower" in front, but no live
  // manager backs it, so the X order, where the last window created is on top, decides.
  auto client = open_windows({"--stale-wm", "1,0", "--window", "0", "0", "100", "100", "--title",
                              "Lower", "--window", "0", "0", "100", "100", "--title", "Upper"},
                             ids);
  ASSERT_TRUE(client);
  EXPECT_EQ(lister({"frontmost", "0"}), line({"xwin-fixture", "Upper", "0,0,100,100", ids[1]}));
}

// DISPLAY unset, or naming a display with no server, must give each mode's empty answer and status
// 0.
TEST(NoDisplay, AnswersAsForAnEmptyList) {
  for (const std::optional<std::string>& display :
       {std::optional<std::string>(), std::optional<std::string>(":4095"),
        std::optional<std::string>("unix:4094")}) {
    const std::vector<EnvChange> env{{"DISPLAY", display}};
    for (const auto& [args, printed] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"all", "0"}, ""},
             {{"frontmost", "0"}, "\n"},
             {{"at-cursor", "1", "2", "0"}, "\n"}}) {
      std::vector<std::string> argv{MORVID_WINDOW_INFO};
      argv.insert(argv.end(), args.begin(), args.end());
      const Finished f = run(argv, env);
      EXPECT_EQ(f.status, 0) << args[0];
      EXPECT_EQ(f.out, printed) << args[0];
    }
  }
}

TEST(BadArguments, EndWithStatusZero) {
  for (const auto& [args, printed] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, ""},
           {{"everything"}, ""},
           {{"all", "pid"}, ""},
           {{"frontmost"}, "\n"},
           {{"at-cursor", "1", "2"}, "\n"},
           {{"at-cursor", " 1", "2", "3"}, "\n"}}) {
    std::vector<std::string> argv{MORVID_WINDOW_INFO};
    argv.insert(argv.end(), args.begin(), args.end());
    // DISPLAY is unset so no server is needed; malformed arguments still exit with status 0 and
    // print the mode's empty answer, here also for a coordinate with a leading space.
    const Finished f = run(argv, {{"DISPLAY", std::nullopt}});
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, printed);
  }
}

}  // namespace
}  // namespace morvid::testing
