// A fresh folder per test, removed afterwards.
#ifndef DUVO_TESTS_SUPPORT_TEMP_DIR_H_
#define DUVO_TESTS_SUPPORT_TEMP_DIR_H_

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace duvo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes bytes to a file (creating folders).
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// Reads a whole file; empty when missing.
std::string ReadFile(const std::filesystem::path& path);

// Sets the process's umask for a test and puts the previous one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_TEMP_DIR_H_
