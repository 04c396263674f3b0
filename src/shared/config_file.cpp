/*
 * Reads and rewrites a Big5 settings file whose lines look like "[KEY] = value", keeping its text
 * in UTF-8 in memory. ReadLines decodes the whole file and splits it into lines. Read and
 * ScanConfigFile find keys by a case-insensitive substring match on each line. Write replaces
 * matching lines, encodes back to Big5 with the file's own line endings, replaces the file
 * atomically, and then restores its group and narrows its mode. Create writes a new file that
 * starts out owner-only.
 */
#include "shared/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "shared/atomic_file.h"
#include "shared/big5_codec.h"
#include "shared/password_codec.h"
#include "shared/private_file.h"
#include "shared/strings.h"

namespace duvo {
namespace {

std::string ValueAfterEquals(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  // Everything after the first '=' counts, trimmed; a line without '=' gives an empty value.
  return Trim(line.substr(eq + 1));
}

bool IsCommentLine(std::string_view line) {
  if (!line.empty() && line[0] == ';') return true;
  // A line shorter than three characters is compared as it is, so "RE" is not a comment.
  return ToUpperAscii(line.substr(0, 3)) == "REM";
}

std::string Encode(const std::vector<std::string>& lines, bool crlf, std::string* message) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += crlf ? "\r\n" : "\n";
  }
  Big5Conversion big5 = Utf8ToBig5(text);
  if (!big5.ok) {
    *message = "設定值含有無法以Big5儲存的字元!";
    return {};
  }
  // Callers test the message rather than the bytes, because an empty list of lines encodes to an
  // empty string.
  message->clear();
  return std::move(big5.text);
}

}  // namespace

ConfigFile::ConfigFile(std::filesystem::path path) : path_(std::move(path)) {}

bool ConfigFile::Exists() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(path_, ec);
}

bool ConfigFile::ReadLines(std::vector<std::string>* lines, std::string* message,
                           bool* crlf) const {
  std::string bytes;
  if (!Exists() || !ReadWholeFile(path_, &bytes)) {
    *message = "系統設定檔 [" + path_.filename().string() + "] 不存在! 無法讀取!";
    return false;
  }
  Big5Conversion text = Big5ToUtf8(bytes);
  if (!text.ok) {
    *message = "系統設定檔 [" + path_.filename().string() + "] 內容不是Big5文字! 無法讀取!";
    return false;
  }
  // CRLF is chosen when the file has any CRLF or is empty, so a file that uses bare LF keeps LF.
  if (crlf) *crlf = bytes.find("\r\n") != std::string::npos || bytes.empty();
  *lines = SplitLines(text.text);
  return true;
}

IniRead ConfigFile::Read(std::string_view key) const {
  IniRead result;
  std::vector<std::string> lines;
  if (!ReadLines(&lines, &result.message)) return result;
  result.ok = true;
  const std::string upper_key = ToUpperAscii(key);
  for (const std::string& line : lines) {
    // Comment lines are not skipped here, and the first line containing the key anywhere wins; an
    // absent key still gives ok with an empty value.
    if (ToUpperAscii(line).find(upper_key) == std::string::npos) continue;
    result.value = ValueAfterEquals(line);
    // Only a key given as DBUSERPWD, in any case and without brackets, is decoded.
    if (upper_key == "DBUSERPWD" && !result.value.empty()) {
      result.value = DecodePassword(result.value);
    }
    break;
  }
  return result;
}

IniWrite ConfigFile::Write(std::string_view key, std::string_view value,
                           bool append_missing) const {
  return Write({{std::string(key), std::string(value)}}, append_missing);
}

IniWrite ConfigFile::Write(const std::vector<std::pair<std::string, std::string>>& values,
                           bool append_missing) const {
  IniWrite result;
  std::vector<std::string> lines;
  bool crlf = true;
  if (!Exists()) {
    result.message = "系統設定檔 [" + path_.filename().string() + "] 不存在! 無法寫入!";
    return result;
  }
  if (!ReadLines(&lines, &result.message, &crlf)) return result;
  for (const auto& [key, value] : values) {
    const std::string upper_key = ToUpperAscii(key);
    const std::string replacement = "[" + key + "] = " + value;
    bool found = false;
    for (std::string& line : lines) {
      // Every matching line is replaced, not only the first, and the new line spells the key as
      // the caller gave it.
      if (ToUpperAscii(line).find(upper_key) != std::string::npos) {
        line = replacement;
        found = true;
      }
    }
    // Without append_missing an absent key is left out, and the write still goes ahead.
    if (!found && append_missing) lines.push_back(replacement);
  }
  std::string bytes = Encode(lines, crlf, &result.message);
  if (!result.message.empty()) return result;
  struct stat before {};
  const bool had_stat = ::stat(path_.c_str(), &before) == 0;
  std::string error;
  if (!WriteFileAtomically(path_, bytes, &error)) {
    result.message = "系統設定檔 [" + path_.filename().string() + "] 無法寫入! " + error;
    return result;
  }
  // The replacement was made by this process, in its own group: it gets the group the file had,
  // and never a mode that lets every local user read the encoded database password.
  if (had_stat) {
    // Masking keeps only owner and group bits: a file that was 0664 becomes 0660, or 0600 when the
    // group could not be restored.
    const bool same_group = ::chown(path_.c_str(), static_cast<uid_t>(-1), before.st_gid) == 0;
    ::chmod(path_.c_str(), before.st_mode & (same_group ? 0770 : 0700));
  }
  result.ok = true;
  return result;
}

IniWrite ConfigFile::Create(const std::filesystem::path& path,
                            const std::vector<std::string>& lines) {
  IniWrite result;
  std::string bytes = Encode(lines, true, &result.message);
  if (!result.message.empty()) return result;
  // The file holds the encoded database password. A placeholder readable by its owner alone is
  // made first: the atomic write gives its temporary file the mode of the file it replaces, so
  // the content is never readable by anybody else; the group of clerks gets it once it is whole.
  std::error_code ec;
  bool placeholder = false;
  if (!std::filesystem::exists(path, ec)) {
    // O_EXCL creates the placeholder only when nothing has appeared at the path since the exists
    // check.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);  // whatever the umask
      ::close(fd);
      placeholder = true;
    }
  }
  std::string error;
  if (!WriteFileAtomically(path, bytes, &error)) {
    // Only a placeholder made by this call is removed; an existing file is left as it was.
    if (placeholder) std::filesystem::remove(path, ec);
    result.message = "系統設定檔 [" + path.filename().string() + "] 無法寫入! " + error;
    return result;
  }
  MakeFilePrivate(path);
  result.ok = true;
  return result;
}

StartupScan ScanConfigFile(const ConfigFile& file) {
  StartupScan scan;
  std::vector<std::string> lines;
  if (!file.Exists()) {
    scan.message = "系統設定檔[" + file.path().filename().string() + "]不存在!!";
    return scan;
  }
  if (!file.ReadLines(&lines, &scan.message)) return scan;
  struct Slot {
    const char* key;
    std::string* target;
  };
  StartupSettings& s = scan.settings;
  // Keys the scan knows but does not use ([DBHOSTNAME], [DBSQLNAME]) are simply not listed.
  const Slot slots[] = {{"[DBUSERPWD]", &s.DbUserPwd},
                        {"[DBUSERID]", &s.DbUserID},
                        {"[UPDATEURL]", &s.UpdateUrl},
                        {"[BANKURL]", &s.BankUrl},
                        {"[VERSION]", &s.Version}};
  for (const std::string& line : lines) {
    if (IsCommentLine(line)) continue;
    const std::string upper = ToUpperAscii(line);
    // Slots are tried in order, and only the first match on a line is taken.
    for (const Slot& slot : slots) {
      if (upper.find(slot.key) == std::string::npos) continue;
      std::string value = ValueAfterEquals(line);
      // An empty value leaves the field as it was, and a later line with the same key overrides an
      // earlier one; DbUserPwd keeps the form stored in the file, since nothing decodes it here.
      if (!value.empty()) *slot.target = std::move(value);
      break;
    }
  }
  scan.ok = true;
  return scan;
}

}  // namespace duvo
