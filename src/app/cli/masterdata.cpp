// Master-data commands: the bank list, holidays and message codes read from their files; the
// customers' address labels and registered-mail list as PDF files.
#include <CLI/CLI.hpp>
#include <QGuiApplication>
#include <map>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "core/settings_store.h"
#include "exchange/company_format.h"
#include "masterdata/bank_codes.h"
#include "masterdata/customer_import.h"
#include "masterdata/holidays.h"
#include "masterdata/mailing.h"
#include "report/label_sheet.h"
#include "report/registered_mail_form.h"

namespace duvo::cli {
namespace {

// Chooses which importer RunImport calls and which menu item's right it checks: banks need S4B,
// holidays S6, message codes S10.
enum class ImportKind { kBanks, kHolidays, kMessageCodes };

// Shared master data may be replaced by an administrator or by a user with the menu item's right.
bool RequireMasterData(Context& ctx, const CliLogin& login, const char* item) {
  // An administrator passes without a per-item check; anyone else is judged by Require, which is
  // handed ctx.err for its refusal.
  if (ctx.session.state.IsAdmin) return true;
  return Require(ctx.session, login, item, ctx.err);
}

// Logs in, checks the right for the kind, runs that importer on the shared (public) connection,
// then prints either the importer's message on stderr with exit 1, or JSON with message and rows
// with exit 0. The files[0] and files[1] reads rely on the count AddImport sets with expected():
// two paths for banks, one otherwise.
int RunImport(Context& ctx, ImportKind kind, const std::vector<std::string>& files) {
  std::optional<CliLogin> login = ctx.LogIn();
  // A failed login returns before any right is checked or any file read.
  if (!login) return 1;
  db::Connection& pub = *ctx.session.connectionPublic;
  bool ok = false;
  std::string message;
  std::size_t rows = 0;
  switch (kind) {
    case ImportKind::kBanks: {
      // The right is checked before the importer runs, so a refused user leaves the data
      // untouched.
      if (!RequireMasterData(ctx, *login, "S4B")) return 1;
      // The bank code file comes first and the participating-bank file second, matching the
      // positional order "BANKLIST PARTICIPATING" given at registration.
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
  // On failure nothing goes to stdout; only the importer's message is written to stderr.
  if (!ok) {
    ctx.err << message << "\n";
    return 1;
  }
  // ordered_json keeps keys in insertion order, so message is printed before rows.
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
  // The option writes into *paths while arguments are parsed; the callback and the deferred action
  // share ownership, so the vector outlives this function's frame.
  auto paths = std::make_shared<std::vector<std::string>>();
  CLI::App* group = app.add_subcommand(name, description);
  // The group command alone is a parse error: exactly one subcommand, and "import" is its only
  // one, must follow.
  group->require_subcommand(1);
  CLI::App* import = group->add_subcommand("import", import_description);
  import->add_option(files_name, *paths, files_description)->required()->expected(files);
  import->callback([&ctx, paths, kind] {
    // Parsing only records what to do: the import runs later through ctx.action, so ctx must
    // outlive the parse.
    ctx.action = [&ctx, paths, kind] { return RunImport(ctx, kind, *paths); };
  });
}

// customers import: the company's customer file read through its "CTDefIn" layout, every record
// checked, the good ones written; duplicates answered once for the whole run.
struct CustomerImportArgs {
  std::string file;
  // Passed unchanged into CustomerImportOptions::sheet.
  int sheet = 0;
  // Keys into the orders map in RunCustomerImport; the default writes records in file order.
  std::string order = "file";
  bool no_id_check = false;
  bool old_customer = false;
  // Keys into the answers map; by default a duplicate customer is skipped.
  std::string on_duplicate = "skip";
};

// Needs the S5D right and a usable customer-in format in the shared database. It reads the file
// into a private work list, reports the rows the read rejected, writes the rest to the company's
// data connection with one fixed answer to duplicates, and prints the counts.
int RunCustomerImport(Context& ctx, const CliLogin& login, const CustomerImportArgs& a) {
  if (!Require(ctx.session, login, "S5D", ctx.err)) return 1;
  db::Connection& pub = *ctx.session.connectionPublic;
  const std::optional<exchange::CompanyFormat> format =
      exchange::UsableFormat(pub, exchange::kCustomerIn);
  // Without a usable format the file is never opened.
  if (!format) {
    ctx.err << exchange::kNoDefinition << "\n";
    return 1;
  }
  // map::at would throw for any other string; the IsMember checks in AddCustomerImport keep parsed
  // values among these keys.
  const std::map<std::string, masterdata::ImportOrder> orders = {
      {"file", masterdata::ImportOrder::kFile},
      {"id", masterdata::ImportOrder::kCustomerId},
      {"idno", masterdata::ImportOrder::kIdNo}};
  // The CLI words differ from the actions: "overwrite" is kCover and "stop" is kBreak.
  const std::map<std::string, DuplicateAction> answers = {{"skip", DuplicateAction::kSkip},
                                                          {"overwrite", DuplicateAction::kCover},
                                                          {"stop", DuplicateAction::kBreak}};
  masterdata::CustomerImportOptions options;
  options.sheet = a.sheet;
  options.no_id_check = a.no_id_check;
  options.order = orders.at(a.order);
  PrivateWorkList list(ctx.clock);
  const masterdata::CustomerRead read =
      masterdata::ReadCustomerFile(pub, list.work(), *format, a.file, options);
  // A refused read ends the run before anything is written to the data connection.
  if (read.refusal) {
    ctx.err << read.refusal.message << "\n";
    return 1;
  }
  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  // Rows listed with the last argument false are gathered into rejected, each with its row key,
  // customer and error.
  for (const masterdata::CustomerImportRow& row :
       masterdata::ListedCustomers(list.work(), options.order, false)) {
    rejected.push_back({{"row", row.key}, {"customer", row.customer}, {"error", row.error}});
  }
  const DuplicateAction answer = answers.at(a.on_duplicate);
  // The lambda ignores which customer is duplicated and returns the same answer each time.
  DuplicatePolicy policy([answer](const std::string&) { return DuplicateAnswer{answer, true}; });
  const masterdata::CustomerWrite w =
      masterdata::WriteCustomers(*ctx.session.connectionData, list.work(), options.order,
                                 a.old_customer, policy, ctx.clock);
  nlohmann::ordered_json out;
  out["records"] = read.rows;
  out["imported"] = w.imported;
  out["skipped"] = w.skipped;
  out["rejected"] = std::move(rejected);
  // The key appears only when writing stopped, for example after a duplicate answered with "stop".
  if (w.stopped) out["stopped"] = true;
  PrintJson(ctx.out, out);
  // The JSON counts are printed even when writing failed, so a partial import is still reported
  // before the error and exit code 1.
  if (!w.error.empty()) {
    ctx.err << w.error << "\n";
    return 1;
  }
  return 0;
}

void AddCustomerImport(CLI::App& customers, Context& ctx) {
  // Shared so the parsed values outlive this function and reach the deferred action.
  auto args = std::make_shared<CustomerImportArgs>();
  CLI::App* import =
      customers.add_subcommand("import", "依客戶匯入格式 (CTDefIn) 匯入客戶資料，印出 JSON");
  import->add_option("file", args->file, "客戶資料檔（文字檔、Excel 或 DBF）")->required();
  import->add_option("--sheet", args->sheet, "Excel 工作表（預設：格式定義的工作表）");
  import->add_option("--order", args->order, "寫入順序：file、id 或 idno")
      ->check(CLI::IsMember({"file", "id", "idno"}));
  import->add_flag("--no-id-check", args->no_id_check, "不檢核身分證/統編");
  import->add_flag("--old", args->old_customer, "新客戶標示為舊客戶");
  import->add_option("--on-duplicate", args->on_duplicate, "重複客戶：skip、overwrite 或 stop")
      ->check(CLI::IsMember({"skip", "overwrite", "stop"}));
  import->callback([&ctx, args] {
    ctx.action = [&ctx, args] {
      // WithCompany supplies the login; RunCustomerImport runs only inside it.
      return WithCompany(ctx, [&](const CliLogin& login) { return RunCustomerImport(ctx, login, *args); });
    };
  });
}
struct MailingOptions {
  std::string pdf;
  // Split into low and high by Range in RunMailing; left empty when the option is not given.
  std::string customers;  // FROM:TO of customer numbers
  // Starting registered-mail number; the option is registered only for registered-mail.
  std::string start;
  // Passed to OutPathAllowed to let an existing file be replaced.
  bool force = false;
};

// Labels and forms are painted with Qt's painting engine; the command needs no display for it.
int WithPainting(Context& ctx, const std::function<int()>& work) {
  // Offscreen is set only when the variable is unset or empty, so a caller's platform choice
  // stands; it must be set before the QGuiApplication below is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // An existing application is reused, so a second one is never constructed.
  if (QGuiApplication::instance() != nullptr) return work();
  // Qt sees at most argv[0], never the command's own arguments; gui_argc must outlive gui, which
  // holds it by reference, and does, since both live in this scope.
  int gui_argc = ctx.argc > 0 ? 1 : 0;
  QGuiApplication gui(gui_argc, ctx.argv);
  return work();
}

// The customers in the range, numbered and printed as the mailing window does it, in a work list
// of the command's own.
int RunMailing(Context& ctx, const CliLogin& login, masterdata::MailingOutput output,
               const MailingOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "S5C", ctx.err)) return 1;
  // The output path is checked before the list is built, so a refused path leaves no work done.
  if (!OutPathAllowed(ctx, options.pdf, options.force)) return 1;
  PrivateWorkList list(ctx.clock);
  db::Connection& work = list.work();
  // The mailing list is filled from both the shared and the company's connection into the
  // command's private work database.
  masterdata::FillMailingList(*session.connectionPublic, *session.connectionData, work);
  const auto [low, high] = Range(options.customers);
  masterdata::ChooseMailingRange(work, low, high);
  // Lines are numbered by customer number; for registered mail, options.start is the first mail
  // number.
  const masterdata::MailingRun run =
      masterdata::PrepareMailing(work, masterdata::MailingKey::kNumber, output, options.start);
  if (!run.ok()) {
    ctx.err << run.refusal.message << "\n";
    return 1;
  }
  QString error;
  nlohmann::ordered_json out;
  out["file"] = options.pdf;
  if (output == masterdata::MailingOutput::kLabels) {
    // The label layout is read from the user's settings file.
    const report::LabelSheet sheet(report::ReadLabelLayout(SettingsStore(UserSettingsPath())),
                                   masterdata::LabelTextsOf(run.lines));
    if (!report::WriteLabelPdf(sheet, QString::fromStdString(options.pdf), &error)) {
      ctx.err << error.toStdString() << "\n";
      return 1;
    }
    // Counts every line of the run, blank ones included, unlike the letter count below.
    out["labels"] = run.lines.size();
    out["pages"] = sheet.PageCount();
  } else {
    const report::RegisteredMailForm form = masterdata::RegisteredMailFormOf(
        masterdata::MailSenderOf(*session.connectionPublic, session.state.CompanyID), run.lines);
    if (!report::WriteRegisteredMailPdf(form, QString::fromStdString(options.pdf), &error)) {
      ctx.err << error.toStdString() << "\n";
      return 1;
    }
    // Only non-blank lines count as letters; first and last are the mail numbers of the first and
    // last of them, and both stay empty strings when there are none.
    std::size_t letters = 0;
    std::string first, last;
    for (const masterdata::MailLine& line : run.lines) {
      if (line.blank()) continue;
      ++letters;
      if (first.empty()) first = line.mail_number;
      last = line.mail_number;
    }
    out["letters"] = letters;
    // Pages are counted by a renderer built on the same form that was written.
    out["pages"] = report::RegisteredMailRenderer(form).PageCount();
    out["first_number"] = first;
    out["last_number"] = last;
  }
  PrintJson(ctx.out, out);
  return 0;
}

void AddMailingCommands(CLI::App& customers, Context& ctx) {
  struct Command {
    const char* name;
    const char* description;
    masterdata::MailingOutput output;
  };
  for (const Command& c :
       {Command{"labels", "把客戶的郵遞標籤寫成 PDF 檔（依客戶名稱排列），印出 JSON",
                masterdata::MailingOutput::kLabels},
        Command{"registered-mail", "把客戶的大宗掛號單寫成 PDF 檔（每頁二十筆），印出 JSON",
                masterdata::MailingOutput::kRegisteredMail}}) {
    // Each command gets its own options object, so labels and registered-mail never share parsed
    // values.
    auto options = std::make_shared<MailingOptions>();
    CLI::App* command = customers.add_subcommand(c.name, c.description);
    command->add_option("--pdf", options->pdf, "PDF 檔路徑（不可在安裝資料夾內）")->required();
    command->add_option("--customers", options->customers, "用戶編號範圍 FROM:TO（預設全部）");
    // --start is offered, and required, only for registered mail.
    if (c.output == masterdata::MailingOutput::kRegisteredMail) {
      command->add_option("--start", options->start, "掛號起始號碼（6 位以內之數字）")->required();
    }
    command->add_flag("--force", options->force, "檔案已存在時覆蓋它");
    // Copied out because c refers into the loop's temporary list, which is gone by the time the
    // callbacks run.
    const masterdata::MailingOutput output = c.output;
    command->callback([&ctx, options, output] {
      ctx.action = [&ctx, options, output] {
        // The company login comes first, then the painting setup, then the run itself.
        return WithCompany(ctx, [&](const CliLogin& login) {
          return WithPainting(ctx, [&] { return RunMailing(ctx, login, output, *options); });
        });
      };
    });
  }
}

}  // namespace

void RegisterMasterDataCommands(CLI::App& app, Context& ctx) {
  // Every customer command needs exactly one subcommand: import, labels or registered-mail.
  CLI::App* customers = app.add_subcommand("customers", "客戶資料（須以 --company 指定公司）");
  customers->require_subcommand(1);
  AddCustomerImport(*customers, ctx);
  AddMailingCommands(*customers, ctx);
  // The banks import takes its two paths under the single name "files".
  AddImport(app, ctx, "banks", "參加銀行代碼", "由銀行代碼檔與參加行代碼檔重建參加銀行代碼",
            ImportKind::kBanks, "files", "BANKLIST PARTICIPATING", 2);
  AddImport(app, ctx, "holidays", "例假日", "由例假日檔重建例假日", ImportKind::kHolidays, "file",
            "例假日檔", 1);
  AddImport(app, ctx, "message-codes", "訊息代碼", "由訊息代碼檔重建訊息代碼",
            ImportKind::kMessageCodes, "file", "訊息代碼檔", 1);
}

}  // namespace duvo::cli
