// The real worker: Tesseract on images with known text, bad paths and files, and the ways its
// life ends. One worker process serves every case that does not need a fresh one (loading the
// engine is the slow part).
//
// data/total.png was drawn by morvid-ocr-render:
//   morvid-ocr-render text total.png 420 150 24 52 30 "Total  12.50" 24 118 30 "☺ Ready"
// which inked "Total" at (23,29)-(96,52) and "12.50" at (121,30)-(203,52), right/bottom
// exclusive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json_reader.hpp"
#include "subprocess.hpp"

namespace morvid::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kAnswerLimit(120000);  // recognition on a loaded machine can be slow

const std::string kTotalPng = std::string(MORVID_OCR_TESTDATA) + "/total.png";

std::string read_bytes(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return {};
  std::string bytes(size, '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    c ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// Reading answers without tripping over missing parts: absent texts read as "<none>", numbers
// as NaN, arrays as empty.
std::string str(const Json* j) {
  return j && j->text() ? *j->text() : "<none>";
}
double num(const Json* j) {
  return j && j->number() ? *j->number() : std::nan("");
}
const Json::Array& arr(const Json* j) {
  static const Json::Array empty;
  return j && j->array() ? *j->array() : empty;
}

struct Box {
  double x, y, w, h;
};

Box box_of(const Json* j) {
  const auto& a = arr(j);
  if (a.size() != 4) return {-1, -1, -1, -1};
  return {num(&a[0]), num(&a[1]), num(&a[2]), num(&a[3])};
}

// Each edge of `got` within `slack` pixels of the inked box (left, top, right, bottom).
void expect_near(const Box& got, int left, int top, int right, int bottom, double slack = 3) {
  EXPECT_NEAR(got.x, left, slack);
  EXPECT_NEAR(got.y, top, slack);
  EXPECT_NEAR(got.x + got.w, right, slack);
  EXPECT_NEAR(got.y + got.h, bottom, slack);
}

class Worker {
 public:
  explicit Worker(std::vector<std::string> args = {}, const std::vector<EnvChange>& env = {})
      : process_(start(std::move(args), env)) {}
  bool started() const { return process_.has_value(); }
  Subprocess& process() { return *process_; }

  // Writes `input` and returns the next answer line.
  std::optional<std::string> ask(const std::string& input) {
    if (!process_ || !process_->write(input)) return std::nullopt;
    return process_->read_line(kAnswerLimit);
  }
  std::optional<Json> ask_json(const std::string& path) {
    const auto line = ask(path + "\n");
    if (!line) return std::nullopt;
    return JsonReader::parse(*line);
  }

 private:
  static std::optional<Subprocess> start(const std::vector<std::string>& args,
                                         const std::vector<EnvChange>& env) {
    std::vector<std::string> argv{MORVID_OCR};
    argv.insert(argv.end(), args.begin(), args.end());
    return Subprocess::start(argv, env);
  }

  std::optional<Subprocess> process_;
};

class WorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/morvid-ocr-test-XXXXXX";
    if (mkdtemp(pattern)) dir_ = pattern;
    worker_ = new Worker();
  }
  static void TearDownTestSuite() {
    // The shared worker has loaded the engine and seen every kind of file: it must still end
    // cleanly (under the sanitizers this is where leaks would show).
    if (worker_ && worker_->started()) {
      worker_->process().close_stdin();
      const auto status = worker_->process().wait(milliseconds(30000));
      if (status != 0) ADD_FAILURE() << "the shared worker ended with " << status.value_or(-1);
    }
    delete worker_;
    worker_ = nullptr;
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(worker_->started());
  }

  static std::string temp(const std::string& name) { return dir_ + "/" + name; }

  static std::string render(const std::vector<std::string>& args) {
    std::vector<std::string> argv{MORVID_OCR_RENDER};
    argv.insert(argv.end(), args.begin(), args.end());
    const Finished f = run(argv);
    EXPECT_EQ(f.status, 0);
    return f.out;
  }

  static void expect_unreadable(const std::string& path) {
    const auto answer = worker_->ask_json(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(str(answer->get("file")), path);
    EXPECT_EQ(str(answer->get("error")), "unreadable") << path;
    EXPECT_EQ(answer->object() ? answer->object()->size() : 0u, 2u);
  }

  static inline std::string dir_;
  static inline Worker* worker_ = nullptr;
};

TEST_F(WorkerTest, ReadsKnownTextWithWordsAndBoxes) {
  const auto answer = worker_->ask_json(kTotalPng);
  ASSERT_TRUE(answer);
  EXPECT_EQ(str(answer->get("file")), kTotalPng);
  EXPECT_EQ(num(answer->get("w")), 420);
  EXPECT_EQ(num(answer->get("h")), 150);
  const auto& lines = arr(answer->get("lines"));
  ASSERT_EQ(lines.size(), 2u);

  // The engine joins words with one space, so "12.50" starts at character 6.
  const Json& total = lines[0];
  EXPECT_EQ(str(total.get("text")), "Total 12.50");
  const double conf = num(total.get("conf"));
  EXPECT_GT(conf, 0.5);
  EXPECT_LE(conf, 1.0);
  expect_near(box_of(total.get("box")), 23, 29, 203, 52);
  const auto& words = arr(total.get("words"));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(str(words[0].get("text")), "Total");
  EXPECT_EQ(num(words[0].get("at")), 0);
  expect_near(box_of(words[0].get("box")), 23, 29, 96, 52);
  EXPECT_EQ(str(words[1].get("text")), "12.50");
  EXPECT_EQ(num(words[1].get("at")), 6);
  expect_near(box_of(words[1].get("box")), 121, 30, 203, 52);

  // What the engine makes of the smiley is its own affair; "Ready" must sit where its text
  // says, counted in characters.
  const Json& ready_line = lines[1];
  const std::string text = str(ready_line.get("text"));
  const auto& ready_words = arr(ready_line.get("words"));
  ASSERT_FALSE(ready_words.empty());
  const Json& ready = ready_words.back();
  EXPECT_EQ(str(ready.get("text")), "Ready");
  const auto byte_at = text.rfind("Ready");
  ASSERT_NE(byte_at, std::string::npos);
  const auto chars_before = std::count_if(text.begin(), text.begin() + static_cast<long>(byte_at),
                                          [](char c) { return (c & 0xC0) != 0x80; });
  EXPECT_EQ(num(ready.get("at")), static_cast<double>(chars_before));
  expect_near(box_of(ready.get("box")), 67, 95, 158, 124);
}

// Interface text at 9 and 10 pixels in each style, drawn as small panels the way
// scripts/render-ocr-corpus.js draws its corpus (these came from one of its corpora): the engine
// reads none of them exactly unless the worker prepares the image.
TEST_F(WorkerTest, ReadsSmallInterfaceTextInEveryStyleExactly) {
  struct Panel {
    const char* name;
    const char* font;
    int pixels;
    const char* text_rgb;
    const char* ground_rgb;
    int padding, pitch;
    std::vector<std::string> lines;
  };
  const std::string liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  const std::string noto = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  const std::string noto_bold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
  const std::string dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  const std::vector<Panel> panels = {
      {"light", liberation.c_str(), 9, "000000", "ffffff", 18, 15,
       {"daily; password Select password cost", "current Steps Number approve Total"}},
      {"dark", liberation.c_str(), 9, "cccccc", "1e1e1e", 6, 13,
       {"filter Profile? note; ZOOM", "note: image!", "form invoice"}},
      {"coloured-text", noto_bold.c_str(), 9, "248a3d", "f6f8fa", 15, 11,
       {"Colour #9898 6,131 pause", "storage v8.2.33 43% after layout"}},
      {"coloured-ground", dejavu_bold.c_str(), 10, "ffffff", "5856d6", 20, 17,
       {"89% 502.43", "show DELIVERY (984) 9,602"}},
      {"grey", noto.c_str(), 9, "6e6e73", "fafafa", 19, 12,
       {"daily Window 922.69 after pause allow;"}},
  };
  const std::string list = temp("panels.tsv");
  {
    std::ofstream out(list);
    for (const Panel& p : panels) {
      out << temp(std::string(p.name) + ".png") << '\t' << p.font << '\t' << p.pixels << '\t'
          << p.text_rgb << '\t' << p.ground_rgb << '\t' << p.padding << '\t' << p.pitch;
      for (const std::string& line : p.lines) out << '\t' << line;
      out << '\n';
    }
  }
  render({"panels", list});
  for (const Panel& p : panels) {
    const auto answer = worker_->ask_json(temp(std::string(p.name) + ".png"));
    ASSERT_TRUE(answer) << p.name;
    std::vector<std::string> read;
    for (const Json& line : arr(answer->get("lines"))) read.push_back(str(line.get("text")));
    EXPECT_EQ(read, p.lines) << p.name;
  }
}

// A window with text on several grounds at once: a white-on-blue primary button and a grey
// secondary one inside a light window, grey text beside them, a gradient title bar and a dark
// status bar. Each is read, and placed in the window's own pixels.
TEST_F(WorkerTest, ReadsTextOnEveryGroundOfAWindow) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  const std::string png = temp("window.png");
  struct Text {
    int x, baseline;
    const std::string* font;
    int pixels;
    const char* rgb;
    const char* text;
    int left, top, right, bottom;  // where the words must lie
  };
  const std::vector<Text> texts = {
      {300, 21, &bold, 13, "222222", "Onboarding.sop", 290, 5, 420, 26},
      {40, 92, &bold, 13, "ffffff", "Submit order", 30, 70, 160, 105},
      {200, 92, &dejavu, 13, "222222", "Cancel", 180, 70, 280, 105},
      {40, 150, &dejavu, 12, "777777", "Last edited by Dana Smith", 30, 135, 260, 160},
      {12, 236, &dejavu, 11, "ffffff", "Saved 14:32", 5, 222, 100, 245},
  };
  {
    std::ofstream out(temp("window.tsv"));
    out << "image\t" << png << "\t640\t250\tffffff\n"
        << "vgrad\t0\t0\t640\t30\tececec\td0d0d0\n"
        << "rect\t30\t70\t130\t34\t2f6feb\n"
        << "rect\t180\t70\t100\t34\te5e5e5\n"
        << "rect\t0\t222\t640\t28\t007acc\n";
    for (const Text& t : texts) {
      out << "text\t" << t.x << '\t' << t.baseline << '\t' << *t.font << '\t' << t.pixels << '\t'
          << t.rgb << '\t' << t.text << '\n';
    }
  }
  render({"scene", temp("window.tsv")});
  for (const bool fast : {false, true}) {
    Worker fresh(fast ? std::vector<std::string>{"--fast"} : std::vector<std::string>{});
    Worker& w = fast ? fresh : *worker_;
    const auto answer = w.ask_json(png);
    ASSERT_TRUE(answer);
    for (const Text& t : texts) {
      std::string read;
      for (const Json& line : arr(answer->get("lines"))) {
        for (const Json& word : arr(line.get("words"))) {
          const Box b = box_of(word.get("box"));
          if (b.x < t.left || b.y < t.top || b.x + b.w > t.right || b.y + b.h > t.bottom) continue;
          read += (read.empty() ? "" : " ") + str(word.get("text"));
        }
      }
      EXPECT_EQ(read, t.text) << (fast ? "fast" : "accurate");
    }
  }
}

// Small text is read from an enlarged copy of the image; lines and words must still be placed in
// the pixels of the image as given.
TEST_F(WorkerTest, BoxesOfSmallTextAreInTheImagesOwnPixels) {
  // Prints the inked boxes: the item, then its words (left top right bottom, exclusive).
  const std::string ink = render({"text", temp("small.png"), "220", "40", "8", "24", "10",
                                  "Cost centre 4711, Submit"});
  std::istringstream boxes(ink);
  std::vector<std::array<int, 4>> inked;
  std::string kind;
  std::array<int, 4> b{};
  while (boxes >> kind >> b[0] >> b[1] >> b[2] >> b[3]) inked.push_back(b);
  ASSERT_EQ(inked.size(), 5u);

  const auto answer = worker_->ask_json(temp("small.png"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(num(answer->get("w")), 220);
  EXPECT_EQ(num(answer->get("h")), 40);
  const auto& lines = arr(answer->get("lines"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(str(lines[0].get("text")), "Cost centre 4711, Submit");
  expect_near(box_of(lines[0].get("box")), inked[0][0], inked[0][1], inked[0][2], inked[0][3], 2);
  const auto& words = arr(lines[0].get("words"));
  ASSERT_EQ(words.size(), 4u);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& w = inked[i + 1];
    expect_near(box_of(words[i].get("box")), w[0], w[1], w[2], w[3], 2);
  }
  EXPECT_EQ(num(words[3].get("at")), 18);
}

TEST_F(WorkerTest, BlankLinesGetNoAnswerAndPathsAreTrimmed) {
  const auto first = worker_->ask("\n   \n\t\r\n \xE3\x80\x80" + kTotalPng + "  \r\n");
  ASSERT_TRUE(first);
  const auto answer = JsonReader::parse(*first);
  ASSERT_TRUE(answer);
  EXPECT_EQ(str(answer->get("file")), kTotalPng);
  // The next answer belongs to the next path: nothing was queued for the blank lines.
  expect_unreadable(temp("missing.png"));
}

TEST_F(WorkerTest, FilesThatAreNotImagesAreUnreadable) {
  const std::string png = read_bytes(kTotalPng);
  ASSERT_GT(png.size(), 1000u);
  write_bytes(temp("empty.png"), "");
  write_bytes(temp("garbage.png"), "this is not an image at all\n");
  write_bytes(temp("truncated.png"), png.substr(0, png.size() / 2));
  write_bytes(temp("header-only.png"), png.substr(0, 40));
  // A valid header that claims 100000 x 100000 pixels in front of a tiny body.
  std::string bomb = png;
  put_be32(bomb, 16, 100000);
  put_be32(bomb, 20, 100000);
  put_be32(bomb, 29, crc32(std::string_view(bomb).substr(12, 17)));
  write_bytes(temp("bomb.png"), bomb);
  ASSERT_EQ(mkfifo(temp("fifo.png").c_str(), 0600), 0);
  fs::create_directory(temp("folder.png"));

  for (const char* name : {"missing.png", "empty.png", "garbage.png", "truncated.png",
                           "header-only.png", "bomb.png", "fifo.png", "folder.png"}) {
    expect_unreadable(temp(name));
  }
  expect_unreadable(dir_);
  expect_unreadable("/dev/zero");
  expect_unreadable("relative/missing.png");
}

TEST_F(WorkerTest, ImagesBeyondTheEngineFailRecognition) {
  render({"text", temp("wide.png"), "40000", "8"});
  const auto answer = worker_->ask_json(temp("wide.png"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(str(answer->get("error")), "recognition failed");
  EXPECT_EQ(str(answer->get("domain")), "morvid.tesseract");
  EXPECT_EQ(num(answer->get("code")), 3);
}

TEST_F(WorkerTest, WideImagesAreEnlargedNoFurtherThanTheEngineTakes) {
  // Doubling this image's small text would make it wider than the engine's limit.
  render({"text", temp("long.png"), "20000", "30", "19950", "20", "10", "Done"});
  const auto answer = worker_->ask_json(temp("long.png"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(str(answer->get("error")), "<none>");
  EXPECT_EQ(num(answer->get("w")), 20000);
  for (const Json& line : arr(answer->get("lines"))) {
    const Box b = box_of(line.get("box"));
    EXPECT_LE(b.x + b.w, 20000);
    EXPECT_LE(b.y + b.h, 30);
  }
}

TEST_F(WorkerTest, TinyAndBlankImagesHaveNoLines) {
  render({"text", temp("dot.png"), "1", "1"});
  render({"text", temp("white.png"), "300", "200"});
  for (const char* name : {"dot.png", "white.png"}) {
    const auto answer = worker_->ask_json(temp(name));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(arr(answer->get("lines")).empty()) << name;
  }
}

TEST_F(WorkerTest, PathsAreEchoedExactly) {
  const std::string odd = temp("we\"ird \\ name \xE2\x98\xBA\t.png");
  fs::copy_file(kTotalPng, odd);
  const auto answer = worker_->ask_json(odd);
  ASSERT_TRUE(answer);
  EXPECT_EQ(str(answer->get("file")), odd);
  EXPECT_EQ(arr(answer->get("lines")).size(), 2u);
}

TEST_F(WorkerTest, PathsThatAreNotUtf8GetTheFixedAnswer) {
  const std::string bad = temp("bad\xFF.png");
  fs::copy_file(kTotalPng, bad);
  EXPECT_EQ(worker_->ask(bad + "\n"), R"({"error":"unencodable result"})");
}

TEST(WorkerLevels, FastLevelGivesTheSameShape) {
  Worker fast({"--verbose", "--fast", "ignored"});
  const auto answer = fast.ask_json(kTotalPng);
  ASSERT_TRUE(answer);
  EXPECT_EQ(num(answer->get("w")), 420);
  const auto& lines = arr(answer->get("lines"));
  ASSERT_FALSE(lines.empty());
  const auto& words = arr(lines[0].get("words"));
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(str(words[0].get("text")), "Total");
  expect_near(box_of(words[0].get("box")), 23, 29, 96, 52);
}

TEST(WorkerEngine, MissingLanguageDataFailsRecognitionNotTheWorker) {
  char pattern[] = "/tmp/morvid-ocr-nodata-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  Worker w({}, {{"TESSDATA_PREFIX", std::string(pattern)}});
  for (int i = 0; i < 2; ++i) {  // the engine is retried, and fails again the same way
    const auto answer = w.ask_json(kTotalPng);
    ASSERT_TRUE(answer);
    EXPECT_EQ(str(answer->get("error")), "recognition failed");
    EXPECT_EQ(str(answer->get("domain")), "morvid.tesseract");
    EXPECT_EQ(num(answer->get("code")), 1);
  }
  const auto unreadable = w.ask_json("/no/such.png");
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(str(unreadable->get("error")), "unreadable");
  fs::remove_all(pattern);
}

TEST(WorkerLifetime, AnswersTheLastLineThenEndsWithTheInput) {
  Worker w;
  ASSERT_TRUE(w.started());
  ASSERT_TRUE(w.process().write("/no/such/image.png"));  // no line feed: input ends mid-line
  w.process().close_stdin();
  EXPECT_EQ(w.process().read_line(kAnswerLimit),
            R"({"file":"/no/such/image.png","error":"unreadable"})");
  EXPECT_EQ(w.process().read_all(milliseconds(5000)), "");
  EXPECT_EQ(w.process().wait(milliseconds(10000)), 0);
}

TEST(WorkerLifetime, EndsQuietlyWhenNobodyReadsTheAnswers) {
  Worker w;
  ASSERT_TRUE(w.started());
  w.process().close_stdout();
  ASSERT_TRUE(w.process().write("/no/such/image.png\n/another.png\n"));
  EXPECT_EQ(w.process().wait(milliseconds(10000)), 0);  // not killed by SIGPIPE
}

TEST(WorkerLifetime, EndsWhenItsParentGoesAway) {
  // Orphans are handed to this process, so the worker's end can be observed.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  char pattern[] = "/tmp/morvid-ocr-parent-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string shot = std::string(pattern) + "/shot.png";
  ASSERT_EQ(run({MORVID_OCR_RENDER, "screenshot", shot}).status, 0);

  // The shell starts the worker on its own standard input (kept open by this test), reports its
  // pid and waits; then the shell is killed while the worker is busy.
  auto shell = Subprocess::start(
      {"/bin/sh", "-c", "exec 3<&0; \"$0\" <&3 3<&- & echo $!; wait", MORVID_OCR});
  ASSERT_TRUE(shell);
  const auto pid_line = shell->read_line(milliseconds(10000));
  ASSERT_TRUE(pid_line);
  const pid_t worker = std::stoi(*pid_line);
  ASSERT_TRUE(shell->write(shot + "\n" + shot + "\n"));
  // The first answer shows that the worker has taken note of its parent (on a loaded machine
  // it may start later than the shell could be killed); it is busy with the second.
  ASSERT_TRUE(shell->read_line(kAnswerLimit));
  kill(shell->pid(), SIGKILL);
  EXPECT_EQ(shell->wait(milliseconds(5000)), 128 + SIGKILL);

  int raw = 0;
  pid_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while ((done = waitpid(worker, &raw, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  fs::remove_all(pattern);
  ASSERT_EQ(done, worker) << "the worker outlived its parent";
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
}  // namespace morvid::testing
