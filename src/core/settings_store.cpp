/*
 * Keeps name=value settings in a file. Read loads the file once into values_ and answers later
 * reads from that cache. Write reloads the file, merges the one changed name and replaces the
 * whole file, so names that another process wrote survive.
 */
#include "core/settings_store.h"

#include <cstdlib>
#include <system_error>

#include "shared/atomic_file.h"
#include "shared/strings.h"

namespace duvo {
namespace {

std::string OneLine(std::string_view value) {
  std::string out(value);
  // Dropping CR and LF keeps a value on one line: "CLERK\n01" is stored as "CLERK01".
  std::erase_if(out, [](char c) { return c == '\n' || c == '\r'; });
  return out;
}

std::filesystem::path HomeDir() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the current folder.
  return home && *home ? std::filesystem::path(home) : std::filesystem::path(".");
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path path) : path_(std::move(path)) {}

std::map<std::string, std::string, std::less<>> SettingsStore::Load() const {
  std::map<std::string, std::string, std::less<>> values;
  std::string bytes;
  if (!ReadWholeFile(path_, &bytes)) return values;
  for (const std::string& line : SplitLines(bytes)) {
    std::size_t eq = line.find('=');
    // Lines without '=' and comment lines are skipped. Only the name is trimmed, so the value
    // keeps its spaces, and a later line with the same name wins.
    if (eq == std::string::npos || StartsWith(line, "#")) continue;
    values[Trim(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return values;
}

std::string SettingsStore::Read(std::string_view name) const {
  if (!loaded_) {
    values_ = Load();
    loaded_ = true;
  }
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

bool SettingsStore::Write(std::string_view name, std::string_view value, std::string* error) {
  const std::string text = OneLine(value);
  // The count check matters because Read gives "" for a missing name, so writing "" to a name
  // never stored still reaches the file.
  if (Read(name) == text && values_.count(name) > 0) return true;
  values_ = Load();
  values_[std::string(name)] = text;
  std::string bytes;
  for (const auto& [key, v] : values_) bytes += key + "=" + v + "\n";
  std::error_code ec;
  // Any failure here is left for WriteFileAtomically to report.
  std::filesystem::create_directories(path_.parent_path(), ec);
  std::string message;
  if (!WriteFileAtomically(path_, bytes, &message)) {
    if (error) *error = message;
    return false;
  }
  return true;
}

std::filesystem::path UserSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base =
      xdg && *xdg ? std::filesystem::path(xdg) : HomeDir() / ".config";
  return base / "duvo" / "duvo.conf";
}

std::filesystem::path MachineSettingsPath() {
  const char* path = std::getenv("DUVO_MACHINE_CONFIG");
  return path && *path ? std::filesystem::path(path) : std::filesystem::path("/etc/duvo/duvo.conf");
}

std::string ReadWorkDir() { return Trim(SettingsStore(MachineSettingsPath()).Read(kSettingWorkDbPath)); }

}  // namespace duvo
