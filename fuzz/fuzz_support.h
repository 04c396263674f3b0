// Helpers shared by the fuzz targets: the readers under test take a path, so every input is
// written to a file in a folder of this process first.
#ifndef DUVO_FUZZ_FUZZ_SUPPORT_H_
#define DUVO_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/db/migrations.h"

namespace duvo::fuzz {

// A folder of this process, made on first use and removed at exit. Parallel fuzzing jobs each
// get their own.
const std::filesystem::path& ScratchDir();

// Replaces the file `name` in ScratchDir() with the bytes and returns its path.
std::filesystem::path WriteInput(std::string_view name, std::string_view bytes);

// A database of the kind in ScratchDir() under `name`, made for the day `today` ("yyyymmdd"),
// tuned for speed: a lost write after a crash of the fuzzer does not matter here.
std::unique_ptr<db::Connection> OpenScratchDb(db::DbKind kind, std::string_view name,
                                              const std::string& today);

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace duvo::fuzz

#endif  // DUVO_FUZZ_FUZZ_SUPPORT_H_
