// The register of bank files (a company is required): `files list` and `files verify`, and the
// refusal of a file imported a second time that the import commands share.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <string>

#include "app/cli/cli.h"
#include "core/file_register.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

// The dates are held as the user typed them, in ROC form; an empty string leaves that end of the
// range open.
struct ListOptions {
  std::string kind;
  std::string from, to;  // ROC
};

// The same ordered shape is printed by list and by verify's entry, so a test can compare the two
// directly.
nlohmann::ordered_json EntryJson(const FileEntry& e) {
  return {{"kind", e.kind},      {"file", e.file},       {"path", e.path},   {"size", e.size},
          {"sha256", e.sha256},  {"records", e.records}, {"total", e.total}, {"batch", e.batch},
          {"date", e.date},      {"user", e.user},       {"time", e.time},   {"outcome", e.outcome},
          {"message", e.message}};
}

// Needs permission P07. Each given date is converted with AdDate, and an empty result means it was
// refused: the command returns 1 before anything is printed, as for 1151332.
int RunList(Context& ctx, const CliLogin& login, const ListOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "P07", ctx.err)) return 1;
  FileFilter filter;
  filter.kind = Trim(options.kind);
  // The assignment inside the condition stores the converted date and tests it in one step.
  if (!options.from.empty() && (filter.from = AdDate(ctx, options.from, "起日")).empty()) return 1;
  if (!options.to.empty() && (filter.to = AdDate(ctx, options.to, "迄日")).empty()) return 1;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // Rows are printed in the order ListRegisteredFiles returns them.
  for (const FileEntry& e : ListRegisteredFiles(*session.connectionData, filter)) {
    rows.push_back(EntryJson(e));
  }
  PrintJson(ctx.out, rows);
  return 0;
}

int RunVerify(Context& ctx, const CliLogin& login, const std::string& path) {
  Session& session = ctx.session;
  if (!Require(session, login, "P07", ctx.err)) return 1;
  // The exit code is 0 only when the file matches.
  const FileCheck check = VerifyRegisteredFile(*session.connectionData, path);
  nlohmann::ordered_json out;
  out["match"] = check.match;
  // Without an entry, a default ordered_json prints as null.
  out["entry"] = check.entry ? EntryJson(*check.entry) : nlohmann::ordered_json();
  PrintJson(ctx.out, out);
  return check.match ? 0 : 1;
}

}  // namespace

// With --again the register is not consulted at all. Otherwise any question about an earlier
// import goes to stderr and false is returned, so the caller stops before importing.
bool SecondImportAllowed(Context& ctx, const std::string& file, bool again) {
  if (again) return true;
  const std::optional<std::string> question =
      SecondImportQuestion(*ctx.session.connectionData, file);
  if (!question) return true;
  ctx.err << *question << "\n";
  return false;
}

// The option values live in shared_ptrs that the callbacks capture, so they outlive this function.
// A callback only sets ctx.action; the work runs later inside WithCompany.
void RegisterFilesCommands(CLI::App& app, Context& ctx) {
  CLI::App* files = app.add_subcommand("files", "檔案收發紀錄：產生與匯入的銀行檔案");
  // The files command on its own is refused; exactly one of list or verify must follow.
  files->require_subcommand(1);

  auto list_options = std::make_shared<ListOptions>();
  CLI::App* list = files->add_subcommand("list", "列出檔案收發紀錄 (JSON)");
  // --kind is checked against FileKinds() while the arguments are parsed.
  list->add_option("--kind", list_options->kind, "檔案種類")->check(CLI::IsMember(FileKinds()));
  list->add_option("--from", list_options->from, "起日（民國，依紀錄時間）");
  list->add_option("--to", list_options->to, "迄日（民國，依紀錄時間）");
  list->callback([&ctx, list_options] {
    ctx.action = [&ctx, list_options] {
      return WithCompany(ctx,
                         [&](const CliLogin& login) { return RunList(ctx, login, *list_options); });
    };
  });

  auto verify_path = std::make_shared<std::string>();
  CLI::App* verify =
      files->add_subcommand("verify", "檢查檔案是否為紀錄中產生或匯入的檔案，內容未變更 (JSON)");
  verify->add_option("path", *verify_path, "檔案")->required();
  verify->callback([&ctx, verify_path] {
    ctx.action = [&ctx, verify_path] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunVerify(ctx, login, *verify_path); });
    };
  });
}

}  // namespace duvo::cli
