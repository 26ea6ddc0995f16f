/*
 * Builds database paths from a host directory and a file name, deletes a database file with its
 * -wal and -shm side files while ignoring errors, and sums the sizes of those three files.
 */
#include "files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace morvid::core::files {

Fallible<std::string> database_path(std::string_view directory, std::string_view file_name) {
  if (directory.find('\0') != std::string_view::npos) {
    return Failure{"the directory name contains a NUL character"};
  }
  std::string path =
      (std::filesystem::path(std::string(directory)) / std::string(file_name)).string();
  // For example, directory "file:a" and name "x.sqlite" give "./file:a/x.sqlite".
  if (path.rfind("file:", 0) == 0) path.insert(0, "./");
  return path;
}

void remove_quietly(const std::string& path) {
  // unlink never removes a directory, even an empty one of the same name.
  (void)::unlink(path.c_str());
}

void remove_side_files(const std::string& path) {
  remove_quietly(path + "-wal");
  remove_quietly(path + "-shm");
}

void remove_database_files(const std::string& path) {
  remove_quietly(path);
  remove_side_files(path);
}

namespace {
std::uint64_t size_of(const std::string& path) {
  struct stat st {};
  // A missing file, a stat failure or anything that is not a regular file counts as 0 bytes.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}
}  // namespace

std::uint64_t database_bytes(const std::string& path) {
  return size_of(path) + size_of(path + "-wal") + size_of(path + "-shm");
}

}  // namespace morvid::core::files
