// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvid::core::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvid-core-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// The keys of a compact JSON text in the order they appear (keys are the quoted texts followed
// by a colon; the reports' string values never end in a quote followed by a colon).
inline std::vector<std::string> keys_in_order(const std::string& json) {
  std::vector<std::string> keys;
  std::size_t i = 0;
  while ((i = json.find("\":", i)) != std::string::npos) {
    const std::size_t open = json.rfind('"', i - 1);
    keys.push_back(json.substr(open + 1, i - open - 1));
    i += 2;
  }
  return keys;
}

}  // namespace morvid::core::testing
