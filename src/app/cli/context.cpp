#include "app/cli/context.h"

#include <stdlib.h>

#include <filesystem>
#include <ostream>

#include "core/dates.h"
#include "core/db/migrations.h"
#include "setup/paths.h"
#include "shared/strings.h"

namespace duvo::cli {

std::optional<CliLogin> Context::LogIn(bool allow_change_required) {
  return cli::LogIn(session, ResolveInstallationDir(global.home), global.user, global.company,
                    allow_change_required, clock, err);
}

void PrintJson(std::ostream& out, const nlohmann::ordered_json& value, int indent) {
  out << value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

namespace fs = std::filesystem;

// A ROC date "yyymmdd" or "yyy/mm/dd" as yyyymmdd; empty (with the message written) otherwise.
std::string AdDate(Context& ctx, const std::string& roc, const char* what) {
  std::string digits;
  for (const char c : roc) {
    if (c != '/') digits += c;
  }
  if (!IsValidDate(digits, kDateRocYYYMMDD)) {
    ctx.err << what << "不合法：" << roc << "\n";
    return {};
  }
  return DateStrTx(digits, kDateRocYYYMMDD, kDateAdYYYYMMDD);
}

// "FROM:TO" (either end may be empty).
std::pair<std::string, std::string> Range(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {Trim(text), Trim(text)};
  return {Trim(text.substr(0, colon)), Trim(text.substr(colon + 1))};
}

// A path given with --out must never replace the installation's own files (its databases, its
// configuration: a bank file written over them ruins the installation), and replaces any other
// existing file only when the caller says so. Checked before a batch is taken, so a refusal
// leaves nothing behind.
bool OutPathAllowed(Context& ctx, const std::string& out, bool force) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(fs::absolute(out, ec), ec);
  const fs::path home = fs::weakly_canonical(ctx.session.state.AppDir, ec);
  const fs::path relative = target.lexically_relative(home);
  if (!relative.empty() && *relative.begin() != "..") {
    ctx.err << "輸出檔不可放在安裝資料夾內：" << out << "\n";
    return false;
  }
  const fs::file_status status = fs::symlink_status(out, ec);
  if (fs::is_directory(fs::status(out, ec))) {
    ctx.err << "輸出路徑是資料夾，請指定檔案名稱：" << out << "\n";
    return false;
  }
  if (fs::exists(status) && !force) {
    ctx.err << "檔案已存在：" << out << "（要覆蓋請加 --force）\n";
    return false;
  }
  return true;
}

PrivateWorkList::PrivateWorkList(const Clock& clock) {
  std::string pattern = (fs::temp_directory_path() / "duvo-cli-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw db::Error("無法建立暫存資料夾");
  dir_ = pattern;
  work_ = db::OpenDatabase(db::DbKind::kWork, dir_ / "Work.db", "",
                           db::MigrationContext{clock.TodayAD()}, true);
}

PrivateWorkList::~PrivateWorkList() {
  work_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Logs in and checks that a company was named, then runs the command.
int WithCompany(Context& ctx, const std::function<int(const CliLogin&)>& command) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  if (ctx.global.company.empty()) {
    ctx.err << "請以 --company 指定公司。\n";
    return 1;
  }
  return command(*login);
}

}  // namespace duvo::cli
