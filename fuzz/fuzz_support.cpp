/*
 * Gives each fuzzing process one private temporary folder, writes inputs there as files and opens
 * scratch databases in it. Every helper builds its paths from ScratchDir, so all files of a
 * process share the folder and go with it at normal exit.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace duvo::fuzz {
namespace {

std::filesystem::path MakeScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "duvo-fuzz-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the same string becomes the new folder's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  return pattern;
}

// Removes the folder when the process ends normally (a crash leaves it for inspection).
struct Scratch {
  std::filesystem::path path = MakeScratchDir();
  ~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor at exit.
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& ScratchDir() {
  static Scratch scratch;
  return scratch.path;
}

std::filesystem::path WriteInput(std::string_view name, std::string_view bytes) {
  std::filesystem::path path = ScratchDir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failed final flush also counts.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::unique_ptr<db::Connection> OpenScratchDb(db::DbKind kind, std::string_view name,
                                              const std::string& today) {
  auto c = db::OpenDatabase(kind, ScratchDir() / name, "", db::MigrationContext{today}, true);
  c->Scalar("PRAGMA journal_mode = MEMORY");
  c->Execute("PRAGMA synchronous = OFF");
  return c;
}

}  // namespace duvo::fuzz
