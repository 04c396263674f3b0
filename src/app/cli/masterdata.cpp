// Master-data commands: the bank list, holidays and message codes read from their files.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "masterdata/bank_codes.h"
#include "masterdata/holidays.h"

namespace duvo::cli {
namespace {

enum class ImportKind { kBanks, kHolidays, kMessageCodes };

// Shared master data may be replaced by an administrator or by a user with the menu item's right.
bool RequireMasterData(Context& ctx, const CliLogin& login, const char* item) {
  if (ctx.session.state.IsAdmin) return true;
  return Require(ctx.session, login, item, ctx.err);
}

int RunImport(Context& ctx, ImportKind kind, const std::vector<std::string>& files) {
  std::optional<CliLogin> login = ctx.LogIn();
  if (!login) return 1;
  db::Connection& pub = *ctx.session.connectionPublic;
  bool ok = false;
  std::string message;
  std::size_t rows = 0;
  switch (kind) {
    case ImportKind::kBanks: {
      if (!RequireMasterData(ctx, *login, "S4B")) return 1;
      masterdata::BankImport r = masterdata::ImportBankFiles(pub, files[0], files[1]);
      ok = r.ok;
      message = r.message;
      rows = r.rows;
      break;
    }
    case ImportKind::kHolidays: {
      if (!RequireMasterData(ctx, *login, "S6")) return 1;
      masterdata::TableImport r =
          masterdata::ImportHolidays(pub, files[0], ctx.session.state.TodayROC);
      ok = r.ok;
      message = r.message;
      rows = r.rows;
      break;
    }
    case ImportKind::kMessageCodes: {
      if (!RequireMasterData(ctx, *login, "S10")) return 1;
      masterdata::TableImport r = masterdata::ImportMessageCodes(pub, files[0]);
      ok = r.ok;
      message = r.message;
      rows = r.rows;
      break;
    }
  }
  if (!ok) {
    ctx.err << message << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["message"] = message;
  out["rows"] = rows;
  PrintJson(ctx.out, out);
  return 0;
}

// "<what> import FILE..." under a command of its own.
void AddImport(CLI::App& app, Context& ctx, const char* name, const char* description,
               const char* import_description, ImportKind kind, const char* files_name,
               const char* files_description, int files) {
  auto paths = std::make_shared<std::vector<std::string>>();
  CLI::App* group = app.add_subcommand(name, description);
  group->require_subcommand(1);
  CLI::App* import = group->add_subcommand("import", import_description);
  import->add_option(files_name, *paths, files_description)->required()->expected(files);
  import->callback([&ctx, paths, kind] {
    ctx.action = [&ctx, paths, kind] { return RunImport(ctx, kind, *paths); };
  });
}

}  // namespace

void RegisterMasterDataCommands(CLI::App& app, Context& ctx) {
  AddImport(app, ctx, "banks", "參加銀行代碼", "由銀行代碼檔與參加行代碼檔重建參加銀行代碼",
            ImportKind::kBanks, "files", "BANKLIST PARTICIPATING", 2);
  AddImport(app, ctx, "holidays", "例假日", "由例假日檔重建例假日", ImportKind::kHolidays, "file",
            "例假日檔", 1);
  AddImport(app, ctx, "message-codes", "訊息代碼", "由訊息代碼檔重建訊息代碼",
            ImportKind::kMessageCodes, "file", "訊息代碼檔", 1);
}

}  // namespace duvo::cli
