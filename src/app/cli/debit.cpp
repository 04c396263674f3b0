// Debit commands (a company is required): upload file, re-make, bank result import, listing.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "core/dates.h"
#include "debit/debit_exchange.h"
#include "debit/records.h"
#include "debit/result_import.h"
#include "debit/result_rules.h"
#include "debit/upload.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

// Filled in by the options of "debit upload" while the line is parsed, and read by RunUpload only
// when the stored action runs. An empty out means the default file name under the installation
// folder. groups and customers go through Range, so "A:B" gives A to B, "A" gives A to A and an
// empty text leaves both ends empty.
struct UploadOptions {
  std::string pay_date;  // ROC yyymmdd or yyy/mm/dd
  std::string groups;    // FROM:TO
  std::string customers;
  bool allow_overdue = false;
  std::string out;
  bool force = false;
};

// batch is checked by RunRemake to be exactly 10 characters once trimmed: the pay date yyyymmdd
// followed by a two-digit batch number, for example "2026121401".
struct RemakeOptions {
  std::string copy_date;
  std::string batch;
  std::string out;
  bool force = false;
};

// Looks up the session's company through the public connection and fills company. When the lookup
// fails, the --company message is written and the caller stops with exit code 1.
bool CurrentCompany(Context& ctx, debit::UploadCompany* company) {
  if (debit::CompanyForUpload(*ctx.session.connectionPublic, ctx.session.state.CompanyID,
                              company)) {
    return true;
  }
  ctx.err << "請以 --company 指定公司。\n";
  return false;
}

// Shared by upload and remake, so both replies have the same compact shape: file path, batch,
// record count and total.
void PrintFile(Context& ctx, const fs::path& path, const debit::UploadResult& r) {
  nlohmann::ordered_json out;
  out["file"] = path.string();
  out["batch"] = r.batch;
  out["records"] = r.records;
  out["total"] = r.total;
  PrintJson(ctx.out, out);
}

// Each check returns 1 before anything is written: permission P01, then the company, then the
// --out path, then the pay date. The --out path is checked before NextBatch is called, so a
// refused path takes no batch number.
int RunUpload(Context& ctx, const CliLogin& login, const UploadOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "P01", ctx.err)) return 1;
  debit::UploadCompany company;
  if (!CurrentCompany(ctx, &company)) return 1;
  if (!options.out.empty() && !OutPathAllowed(ctx, options.out, options.force)) return 1;
  debit::UploadCriteria criteria;
  criteria.pay_date = AdDate(ctx, options.pay_date, "扣款日");
  if (criteria.pay_date.empty()) return 1;
  // For example, --groups "A01:A09" gives A01 to A09, and --groups "A05" gives A05 to A05.
  std::tie(criteria.group_from, criteria.group_to) = Range(options.groups);
  std::tie(criteria.customer_from, criteria.customer_to) = Range(options.customers);
  db::Connection& data = *session.connectionData;
  // Writes one line to the error stream for each record kept out of the file: its seq, its
  // customer and the text of its problems. The same reporter serves both the listing below and
  // WriteUploadOf.
  auto held_back = [&](const debit::UploadRow& row) {
    ctx.err << row.seq << " " << row.customer << "：" << debit::ProblemText(row) << "\n";
  };
  // An empty batch means no batch number can be taken for this pay date, so no file is written.
  const std::string batch = debit::NextBatch(data, criteria.pay_date);
  if (batch.empty()) {
    // The records kept back are still worth knowing; whether any could go decides the message.
    bool any = false;
    // Only reports here. Rows with problems are printed, and any row without problems only sets
    // the flag.
    debit::ListUploadRows(data, criteria, ctx.clock.TodayAD(), [&](const debit::UploadRow& row) {
      if (row.problems.empty()) {
        any = true;
      } else {
        held_back(row);
      }
      return true;
    });
    // If at least one record could have gone into the file, the batches for the day are used up;
    // otherwise there was nothing to write.
    ctx.err << (any ? debit::kBatchesExhausted : debit::kNothingWritten) << "\n";
    return 1;
  }
  // Without --out the file takes its default name under the installation folder. With --out the
  // path is used as given, after OutPathAllowed has accepted it.
  const fs::path path = options.out.empty()
                            ? debit::UploadFileName(session.state.AppDir, criteria.pay_date, batch)
                            : fs::path(options.out);
  // One pass over the records: on a large day the list and a second read of the chosen records
  // would cost as much again.
  const debit::UploadResult r =
      debit::WriteUploadOf(data, company, criteria, options.allow_overdue, path, login.user_id,
                           ctx.clock, held_back, options.out.empty() ? batch : std::string());
  // Written whether or not the upload succeeded, because it comes before the check of r.ok.
  if (r.unnumbered > 0) ctx.err << debit::UnnumberedNotice(r.unnumbered) << "\n";
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return 1;
  }
  // Exit code 0 only after the reply has been printed.
  PrintFile(ctx, path, r);
  return 0;
}

// Uses the same permission, company check and --out check as upload, but rebuilds the file of a
// batch already copied on the given day instead of taking a new batch.
int RunRemake(Context& ctx, const CliLogin& login, const RemakeOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "P01", ctx.err)) return 1;
  debit::UploadCompany company;
  if (!CurrentCompany(ctx, &company)) return 1;
  if (!options.out.empty() && !OutPathAllowed(ctx, options.out, options.force)) return 1;
  const std::string day = AdDate(ctx, options.copy_date, "拷貝日");
  if (day.empty()) return 1;
  // Any trimmed length other than 10 gets this message, not only an empty batch; for example
  // "202612141", with nine characters, is refused.
  if (Trim(options.batch).size() != 10) {
    ctx.err << "拷貝序號不可空白\n";
    return 1;
  }
  // The default name is built from the batch alone; the copy date only selects the records.
  const fs::path path = options.out.empty()
                            ? debit::RemakeFileName(session.state.AppDir, options.batch)
                            : fs::path(options.out);
  const debit::UploadResult r =
      debit::WriteRemake(*session.connectionData, company, day, options.batch, path,
                         {login.user_id, &ctx.clock});
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return 1;
  }
  PrintFile(ctx, path, r);
  return 0;
}

// The options of "debit import-result". The format option is limited by its check to "bank" or
// "custom".
struct ResultOptions {
  std::string file;
  std::string format = "bank";  // or "custom": the company's own layout (RRDefIn)
  std::string pay_date;         // custom: the debit date the answers belong to
  bool apply_rules = false;     // the result-code rules run on the failures afterwards
  bool again = false;           // imported before: import it again all the same
};

// Needs permission P03. SecondImportAllowed runs before the file is read, so without --again a
// file imported before stops the command there.
int RunImportResult(Context& ctx, const CliLogin& login, const ResultOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "P03", ctx.err)) return 1;
  if (!SecondImportAllowed(ctx, options.file, options.again)) return 1;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  std::vector<debit::AnsweredLine> answered;
  // Each answered line is collected twice: once for the JSON rows of the reply, and once as
  // (trn_no, due_date) pairs that the result-code rules take afterwards.
  const auto each = [&rows, &answered](const debit::ResultLine& line) {
    rows.push_back({{"trnno", line.trn_no}, {"message", line.message}});
    answered.push_back({line.trn_no, line.due_date});
  };
  const std::string& file = options.file;
  debit::ResultImport r;
  std::string custom_pay_date;
  // The custom layout needs a usable result-in definition and an explicit pay date, and both are
  // checked before the import. The bank format needs neither.
  if (options.format == "custom") {
    const std::optional<exchange::CompanyFormat> format =
        exchange::UsableFormat(*session.connectionPublic, exchange::kResultIn);
    if (!format) {
      ctx.err << exchange::kNoDefinition << "\n";
      return 1;
    }
    if (options.pay_date.empty()) {
      ctx.err << "請選擇要銷帳的扣帳日期\n";
      return 1;
    }
    custom_pay_date = AdDate(ctx, options.pay_date, "扣帳日期");
    if (custom_pay_date.empty()) return 1;
    r = debit::ImportCustomResult(*session.connectionPublic, *session.connectionData, *format,
                                  file, {custom_pay_date, ctx.clock.TodayAD()}, each,
                                  {login.user_id, &ctx.clock});
  } else {
    r = debit::ImportBankResult(*session.connectionPublic, *session.connectionData, file, each,
                                {login.user_id, &ctx.clock});
  }
  // The detail is written on its own line, and only when there is one.
  if (!r.ok) {
    ctx.err << r.message << "\n";
    if (!r.detail.empty()) ctx.err << r.detail << "\n";
    return 1;
  }
  // Warnings do not fail the import. They go to the error stream and, just below, into the reply.
  for (const std::string& warning : r.warnings) ctx.err << warning << "\n";
  nlohmann::ordered_json out;
  out["lines"] = r.lines;
  out["successes"] = r.successes;
  out["failures"] = r.failures;
  out["amount"] = r.amount;
  // Only when there are some, so the reply of an ordinary file keeps its shape.
  if (!r.warnings.empty()) out["warnings"] = r.warnings;
  out["rows"] = std::move(rows);
  // The rules take the pay date the import reports; when that is empty they fall back to the
  // --pay-date of a custom import. For a bank import that fallback stays empty.
  if (options.apply_rules) {
    // The import has committed by now: a failing rule run must not hide its reply, nor claim
    // (as the general handler of a lock does) that nothing changed.
    std::string rules_error;
    // A busy database is caught first and turned into the kDatabaseBusy text; any other exception
    // gives its what() text.
    try {
      out["rules"] =
          ApplyResultRules(ctx, login, r.pay_date.empty() ? custom_pay_date : r.pay_date, answered);
    } catch (const db::BusyError&) {
      rules_error = kDatabaseBusy;
    } catch (const std::exception& e) {
      rules_error = e.what();
    }
    // The reply is still printed, with rules holding only the error, and the exit code is 1 even
    // though the import itself went through.
    if (!rules_error.empty()) {
      out["rules"] = {{"error", rules_error}};
      PrintJson(ctx.out, out);
      ctx.err << "回應檔已匯入完成，但回應代碼規則未能執行：" << rules_error << "\n";
      return 1;
    }
  }
  PrintJson(ctx.out, out);
  return 0;
}

// Needs permission P00B. It prints every debit paid on the day as an array of objects keyed by
// column name, or an empty array when there are none.
int RunList(Context& ctx, const CliLogin& login, const std::string& pay_date) {
  Session& session = ctx.session;
  if (!Require(session, login, "P00B", ctx.err)) return 1;
  const std::string day = AdDate(ctx, pay_date, "扣款日");
  if (day.empty()) return 1;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  debit::EachDebitPaidOn(*session.connectionData, day, [&rows](const db::Row& r) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    // Each column is turned into JSON by the type it holds: null becomes null, a 64-bit integer
    // becomes an integer, a real becomes a number, and anything else becomes text.
    for (std::size_t i = 0; i < r.size(); ++i) {
      const db::Value& v = r[i];
      const std::string& name = r.columns().names()[i];
      if (v.is_null()) {
        row[name] = nullptr;
      } else if (std::holds_alternative<std::int64_t>(v.raw())) {
        row[name] = v.AsInt();
      } else if (v.is_real()) {
        row[name] = v.AsReal();
      } else {
        row[name] = v.AsText();
      }
    }
    rows.push_back(std::move(row));
    return true;
  });
  PrintJson(ctx.out, rows);
  return 0;
}


// debit import / export: collection debits in the company's own layouts (NRDefIn / NRDefOut).
struct ExchangeOptions {
  // For import this is the file that is read; for export it is the --out target.
  std::string file;
  std::string group;
  std::string pay_date;
  std::string due_date;
  bool no_id_check = false;
  // Defaults to skip. The option's check allows only skip, overwrite, insert or stop.
  std::string on_duplicate = "skip";
  bool force = false;
};

// Reads the company's own debit-in layout into a private work list, then writes the accepted rows
// into the data database. It needs permission P05, a company and a usable definition.
int RunDebitImport(Context& ctx, const CliLogin& login, const ExchangeOptions& o) {
  Session& session = ctx.session;
  if (!Require(session, login, "P05", ctx.err)) return 1;
  debit::UploadCompany company;
  if (!CurrentCompany(ctx, &company)) return 1;
  db::Connection& pub = *session.connectionPublic;
  const std::optional<exchange::CompanyFormat> format = exchange::UsableFormat(pub, exchange::kDebitIn);
  if (!format) {
    ctx.err << exchange::kNoDefinition << "\n";
    return 1;
  }
  // Both dates go through Format2Str before CheckDebitPanel. The second argument is true here, for
  // import; export passes false and an empty due date.
  const debit::DebitPanel panel{o.group, Format2Str(o.pay_date), Format2Str(o.due_date)};
  if (const debit::ExchangeRefusal refusal = debit::CheckDebitPanel(panel, true)) {
    ctx.err << refusal.message << "\n";
    return 1;
  }
  debit::DebitImportOptions options;
  options.no_id_check = o.no_id_check;
  // The list and its temporary database are removed when this function returns, after both the
  // read and the write.
  PrivateWorkList list(ctx.clock);
  const debit::DebitRead read = debit::ReadDebitFile(pub, *session.connectionData, list.work(),
                                                     *format, o.file, options, ctx.clock);
  if (read.refusal) {
    ctx.err << read.refusal.message << "\n";
    return 1;
  }
  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  std::size_t row = 0;
  // row counts every listed row in rowid order, not only the rejected ones. So a memo on the third
  // row read is reported as row 3, and only rows with a non-empty memo are reported.
  list.work().QueryEach("SELECT WKOTHERNO, WKMEMO FROM WkAcmPay ORDER BY rowid", {},
                        [&](const db::Row& r) {
                          ++row;
                          const std::string memo = Trim(r.Text("WKMEMO"));
                          if (!memo.empty()) {
                            rejected.push_back({{"row", row},
                                                {"customer", Trim(r.Text("WKOTHERNO"))},
                                                {"error", memo}});
                          }
                          return true;
                        });
  // Every value the option's check allows has an entry here, so at() finds the chosen action.
  const std::map<std::string, DuplicateAction> answers = {{"skip", DuplicateAction::kSkip},
                                                          {"overwrite", DuplicateAction::kCover},
                                                          {"insert", DuplicateAction::kInsert},
                                                          {"stop", DuplicateAction::kBreak}};
  const DuplicateAction answer = answers.at(o.on_duplicate);
  // Gives the same action for every duplicate, whatever its key.
  DuplicatePolicy policy([answer](const std::string&) { return DuplicateAnswer{answer, true}; });
  const debit::DebitWrite w =
      debit::WriteImportedDebits(pub, *session.connectionData, list.work(), panel, company.code,
                                 session.state.UserID, policy, ctx.clock);
  nlohmann::ordered_json out;
  out["records"] = read.rows;
  out["imported"] = w.written;
  out["skipped"] = w.skipped;
  out["amount"] = read.amount;
  out["rejected"] = std::move(rejected);
  if (w.stopped) out["stopped"] = true;
  // Printed before the error check, so a write that stops partway still reports its counts and
  // then exits with 1.
  PrintJson(ctx.out, out);
  if (!w.error.empty()) {
    ctx.err << w.error << "\n";
    return 1;
  }
  return 0;
}

// The output path is checked only after the definition is found, and before anything is listed or
// written.
int RunDebitExport(Context& ctx, const CliLogin& login, const ExchangeOptions& o) {
  Session& session = ctx.session;
  if (!Require(session, login, "P05", ctx.err)) return 1;
  const std::optional<exchange::CompanyFormat> format =
      exchange::UsableFormat(*session.connectionPublic, exchange::kDebitOut);
  if (!format) {
    ctx.err << exchange::kNoDefinition << "\n";
    return 1;
  }
  if (!OutPathAllowed(ctx, o.file, o.force)) return 1;
  const debit::DebitPanel panel{o.group, Format2Str(o.pay_date), ""};
  if (const debit::ExchangeRefusal refusal = debit::CheckDebitPanel(panel, false)) {
    ctx.err << refusal.message << "\n";
    return 1;
  }
  PrivateWorkList list(ctx.clock);
  // When no debit matches the group and date, nothing is exported and the exit code is 1.
  if (debit::ListDebitsForExport(*session.connectionData, list.work(), panel) == 0) {
    ctx.err << "無符合條件之資料!!\n";
    return 1;
  }
  // Marks every listed row, so the export takes the whole list.
  debit::SelectAllListed(list.work(), true);
  const debit::DebitExport e = debit::ExportDebits(list.work(), *format, o.file);
  // Rows that could not be written are each reported, and their number becomes left_out in the
  // reply. They do not fail the export unless e.ok is false.
  for (const std::string& error : e.row_errors) ctx.err << error << "\n";
  if (!e.ok) {
    ctx.err << e.message << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["file"] = o.file;
  out["records"] = e.written;
  out["amount"] = e.amount;
  out["left_out"] = e.row_errors.size();
  PrintJson(ctx.out, out);
  return 0;
}

// Each option struct is held by a shared_ptr that the callbacks capture, so it stays alive after
// registration. The parse callback only stores ctx.action, which logs in with WithCompany when it
// runs. ctx is captured by reference and must outlive the parsed app.
void AddDebitExchange(CLI::App& debit, Context& ctx) {
  auto in = std::make_shared<ExchangeOptions>();
  CLI::App* import = debit.add_subcommand("import", "依扣款匯入格式 (NRDefIn) 匯入扣款資料，印出 JSON");
  import->add_option("file", in->file, "扣款資料檔（文字檔或 Excel）")->required();
  import->add_option("--group", in->group, "群組代碼")->required();
  import->add_option("--pay-date", in->pay_date, "扣帳日期（民國）")->required();
  import->add_option("--due-date", in->due_date, "繳款期限（民國）")->required();
  import->add_flag("--no-id-check", in->no_id_check, "不檢核統編/身分證");
  import->add_option("--on-duplicate", in->on_duplicate, "重複資料：skip、overwrite、insert 或 stop")
      ->check(CLI::IsMember({"skip", "overwrite", "insert", "stop"}));
  import->callback([&ctx, in] {
    ctx.action = [&ctx, in] {
      return WithCompany(ctx, [&](const CliLogin& login) { return RunDebitImport(ctx, login, *in); });
    };
  });
  auto out = std::make_shared<ExchangeOptions>();
  CLI::App* exp = debit.add_subcommand("export", "依扣款匯出格式 (NRDefOut) 匯出扣款資料，印出 JSON");
  exp->add_option("--out", out->file, "匯出檔（.TXT 或 .XLS/.XLSX）")->required();
  exp->add_option("--pay-date", out->pay_date, "扣帳日期（民國；省略：全部）");
  exp->add_option("--group", out->group, "群組代碼（省略：全部）");
  exp->add_flag("--force", out->force, "--out 的檔案已存在時覆蓋它");
  exp->callback([&ctx, out] {
    ctx.action = [&ctx, out] {
      return WithCompany(ctx, [&](const CliLogin& login) { return RunDebitExport(ctx, login, *out); });
    };
  });
}
}  // namespace

// Exactly one debit subcommand must be given. The after, notice and exchange subcommands are
// registered before the ones defined below.
void RegisterDebitCommands(CLI::App& app, Context& ctx) {
  CLI::App* debit = app.add_subcommand("debit", "扣款資料（須以 --company 指定公司）");
  debit->require_subcommand(1);
  RegisterDebitAfterCommands(*debit, ctx);
  RegisterNoticeCommand(*debit, ctx);
  AddDebitExchange(*debit, ctx);

  // Every subcommand below follows the same pattern: options bound to a shared struct, and a
  // callback that stores an action running through WithCompany.
  auto upload_options = std::make_shared<UploadOptions>();
  CLI::App* upload = debit->add_subcommand("upload", "產生扣款檔（全國繳費(稅)扣款檔），印出 JSON");
  upload->add_option("--pay-date", upload_options->pay_date, "扣款日（民國 yyymmdd 或 yyy/mm/dd）")
      ->required();
  upload->add_option("--groups", upload_options->groups, "群組代碼範圍 FROM:TO");
  upload->add_option("--customers", upload_options->customers, "用戶編號範圍 FROM:TO");
  upload->add_flag("--allow-overdue", upload_options->allow_overdue, "允許逾時處理");
  // The default name in the help is produced by UploadFileName; a path inside the installation
  // folder is refused by OutPathAllowed.
  upload->add_option("--out", upload_options->out,
                     "檔案路徑（預設：安裝資料夾/ACMPAY扣款日批號.txt；不可在安裝資料夾內）");
  upload->add_flag("--force", upload_options->force, "--out 的檔案已存在時覆蓋它");
  upload->callback([&ctx, upload_options] {
    ctx.action = [&ctx, upload_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunUpload(ctx, login, *upload_options); });
    };
  });

  auto remake_options = std::make_shared<RemakeOptions>();
  CLI::App* remake = debit->add_subcommand("remake", "重製已拷貝批號的扣款檔");
  remake->add_option("--copy-date", remake_options->copy_date, "拷貝日期（民國）")->required();
  remake->add_option("--batch", remake_options->batch, "拷貝批號：扣款日 yyyymmdd 加兩位批號")
      ->required();
  remake->add_option("--out", remake_options->out, "檔案路徑（不可在安裝資料夾內）");
  remake->add_flag("--force", remake_options->force, "--out 的檔案已存在時覆蓋它");
  remake->callback([&ctx, remake_options] {
    ctx.action = [&ctx, remake_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunRemake(ctx, login, *remake_options); });
    };
  });

  // The bank and custom formats share this one subcommand; --pay-date is used only by custom.
  auto result_file = std::make_shared<ResultOptions>();
  CLI::App* import =
      debit->add_subcommand("import-result", "匯入銀行回饋檔（澄銀格式或自訂格式），印出 JSON");
  import->add_option("file", result_file->file, "回饋檔")->required();
  import->add_option("--format", result_file->format, "檔案格式：bank（澄銀格式）或 custom（自訂格式）")
      ->check(CLI::IsMember({"bank", "custom"}));
  import->add_option("--pay-date", result_file->pay_date, "自訂格式：指定扣帳日期（民國）");
  import->add_flag("--again", result_file->again, "此檔案已匯入過時仍再次匯入");
  import->add_flag("--apply-rules", result_file->apply_rules,
                   "匯入後依回應代碼規則處理扣款失敗之資料");
  import->callback([&ctx, result_file] {
    ctx.action = [&ctx, result_file] {
      return WithCompany(ctx, [&](const CliLogin& login) {
        return RunImportResult(ctx, login, *result_file);
      });
    };
  });

  // A plain shared string is enough here, since list has a single option.
  auto list_pay_date = std::make_shared<std::string>();
  CLI::App* list = debit->add_subcommand("list", "列出某扣款日的扣款資料 (JSON)");
  list->add_option("--pay-date", *list_pay_date, "扣款日（民國）")->required();
  list->callback([&ctx, list_pay_date] {
    ctx.action = [&ctx, list_pay_date] {
      return WithCompany(ctx,
                         [&](const CliLogin& login) { return RunList(ctx, login, *list_pay_date); });
    };
  });
  // Registered last, under the same debit command, so it shares the company requirement.
  RegisterDebitAchCommands(*debit, ctx);
}

}  // namespace duvo::cli
