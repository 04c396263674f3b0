// Debit commands of after the bank answered: the copy of sent debits into new waiting records,
// and the query of the records of any status. They hang under "debit".
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>

#include "app/cli/cli.h"
#include "core/dates.h"
#include "core/statements.h"
#include "debit/copy_failed.h"
#include "debit/debit_query.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

// Fields run in pairs of value and change flag. Each change_* flag is set from whether its option
// appeared on the command line, not from the text given.
struct CopyOptions {
  std::string copy_date, batch;  // ROC; debit date yyyymmdd + batch number
  std::string from, to;          // ROC upload days
  bool failed_only = false;
  std::string pay_date, due_date, cash, remark;
  bool change_pay = false, change_due = false, change_cash = false, change_remark = false;
};

struct QueryOptions {
  std::string from, to;  // ROC debit dates
  std::string copy_date, batch;
  std::string group, customer;
  // An empty status is passed on as a default-constructed StatusBoxes.
  std::string status;  // comma-separated words; empty: waiting only, as the window opens
};

// An optional ROC date as yyyymmdd; false (with the message written) when it is given and no
// date.
bool OptionalAdDate(Context& ctx, const std::string& roc, const char* what, std::string* ad) {
  // The output is cleared first, so a blank date leaves it empty, meaning no bound. The date is
  // trimmed both for the blank test and for parsing.
  ad->clear();
  if (Trim(roc).empty()) return true;
  *ad = AdDate(ctx, Trim(roc), what);
  return !ad->empty();
}

std::string RocOf(const std::string& ad) {
  // Empty stays empty instead of being converted. For example, "20261221" becomes "1151221".
  return ad.empty() ? std::string() : DateStrTx(ad, kDateAdYYYYMMDD, kDateRocYYYMMDD);
}

int RunCopy(Context& ctx, const CliLogin& login, const CopyOptions& o) {
  Session& session = ctx.session;
  if (!Require(session, login, "P02", ctx.err)) return 1;
  debit::CopyCriteria c;
  // Selection is by batch when either batch field has text, and then --from/--to are never read.
  c.by_batch = !Trim(o.copy_date).empty() || !Trim(o.batch).empty();
  c.failed_only = o.failed_only;
  if (c.by_batch) {
    if (!OptionalAdDate(ctx, o.copy_date, "拷貝日期", &c.copy_date)) return 1;
    c.batch_text = Trim(o.batch);
  } else {
    if (!OptionalAdDate(ctx, o.from, "扣款起日", &c.date_from) ||
        !OptionalAdDate(ctx, o.to, "扣款迄日", &c.date_to)) {
      return 1;
    }
  }
  const debit::CopyRefusal refused = debit::CheckCopyCriteria(c);
  if (refused) {
    ctx.err << refused.message << "\n";
    return 1;
  }
  debit::BulkChange change;
  std::string ad;
  change.pay_date = o.change_pay;
  // A given but blank --pay-date still sets the change flag, with an empty ROC date from RocOf.
  if (o.change_pay) {
    if (!OptionalAdDate(ctx, o.pay_date, "扣帳日", &ad)) return 1;
    change.pay_date_roc = RocOf(ad);
  }
  change.due_date = o.change_due;
  if (o.change_due) {
    if (!OptionalAdDate(ctx, o.due_date, "繳款期限", &ad)) return 1;
    change.due_date_roc = RocOf(ad);
  }
  change.amount = o.change_cash;
  // The texts are copied whatever the flags say. The flags decide whether the texts are applied.
  change.amount_text = o.cash;
  change.remark = o.change_remark;
  change.remark_text = o.remark;
  // Checked before anything is listed, so a change the window would refuse copies nothing.
  const debit::DebitRefusal change_refused = debit::CheckBulkChange(change);
  if (change_refused) {
    ctx.err << change_refused.message << "\n";
    return 1;
  }

  // The same work list is filled, then changed, then copied, in that order. The copy therefore
  // writes the changed values.
  PrivateWorkList list(ctx.clock);
  const debit::ListTotals listed =
      debit::FillCopyList(*session.connectionData, *session.connectionPublic, list.work(), c);
  // An empty selection writes kNothingToList to the error stream and exits 1, with nothing copied.
  if (listed.rows == 0) {
    ctx.err << debit::kNothingToList << "\n";
    return 1;
  }
  (void)debit::ApplyBulkChangeToList(list.work(), change);
  const std::vector<std::string> seqs = debit::CopyListedRows(
      *session.connectionData, list.work(),
      CompanyCodeOfCurrent(*session.connectionPublic, session.state.CompanyID), login.user_id,
      ctx.clock);
  nlohmann::ordered_json out;
  // The reply's count is the number of new record numbers returned by the copy.
  out["copied"] = seqs.size();
  out["records"] = seqs;
  PrintJson(ctx.out, out);
  return 0;
}

// "waiting,sent,succeeded,failed" (any of them, in any order) as the status boxes.
bool StatusBoxesOf(Context& ctx, const std::string& text, debit::StatusBoxes* boxes) {
  if (Trim(text).empty()) {
    *boxes = debit::StatusBoxes{};
    return true;
  }
  *boxes = {false, false, false, false};
  std::stringstream words(text);
  for (std::string word; std::getline(words, word, ',');) {
    word = Trim(word);
    if (word == "waiting") {
      boxes->waiting = true;
    } else if (word == "sent") {
      boxes->sent = true;
    } else if (word == "succeeded") {
      boxes->succeeded = true;
    } else if (word == "failed") {
      boxes->failed = true;
    } else {
      ctx.err << "狀態不合法：" << word << "（可用 waiting, sent, succeeded, failed）\n";
      return false;
    }
  }
  return true;
}

int RunQuery(Context& ctx, const CliLogin& login, const QueryOptions& o) {
  Session& session = ctx.session;
  if (!Require(session, login, "P04", ctx.err)) return 1;
  debit::QueryCriteria c;
  // Same choice as the copy: either batch field with text means --from/--to are ignored.
  c.by_batch = !Trim(o.copy_date).empty() || !Trim(o.batch).empty();
  if (c.by_batch) {
    if (!OptionalAdDate(ctx, o.copy_date, "拷貝日期", &c.copy_date)) return 1;
    c.batch_text = Trim(o.batch);
  } else if (!OptionalAdDate(ctx, o.from, "扣帳日期", &c.date_from) ||
             !OptionalAdDate(ctx, o.to, "扣帳日期", &c.date_to)) {
    return 1;
  }
  c.group = Trim(o.group);
  c.customer = Trim(o.customer);
  if (!StatusBoxesOf(ctx, o.status, &c.status)) return 1;
  const debit::QueryRefusal refused = debit::CheckQueryCriteria(c);
  if (refused) {
    ctx.err << refused.message << "\n";
    return 1;
  }
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // QueryDebits calls the lambda once per listed record, so rows keep that order. Dates are
  // returned in ROC form, and an empty date stays empty.
  const debit::QueryTotals totals = debit::QueryDebits(
      *session.connectionData, *session.connectionPublic, c, [&rows](const debit::QueryRow& r) {
        rows.push_back({{"seq", r.seq},
                        {"batch", r.batch},
                        {"state", r.state},
                        {"status", r.status},
                        {"pay_date", RocOf(r.pay_date)},
                        {"group", r.group},
                        {"customer", r.customer},
                        {"name", r.name},
                        {"amount", r.amount},
                        {"due_date", RocOf(r.due_date)},
                        {"payer_account", r.payer_account},
                        {"payer_bank", r.payer_bank_name},
                        {"in_account", r.in_account},
                        {"origin", r.origin},
                        {"result_code", r.result_code},
                        {"result_text", r.result_text},
                       {"retry_of", r.retry_of},
                       {"retries", r.retries}});
      });
  // The counts come from QueryDebits' totals, not from the collected rows.
  nlohmann::ordered_json out;
  out["listed"] = totals.rows;
  out["succeeded"] = totals.succeeded;
  out["failed"] = totals.failed;
  out["total"] = totals.total;
  out["rows"] = std::move(rows);
  PrintJson(ctx.out, out);
  return 0;
}

}  // namespace

void RegisterDebitAfterCommands(CLI::App& debit, Context& ctx) {
  // The options live in shared_ptrs captured by the callbacks, so they outlive this function.
  // Callbacks only set ctx.action, and the command runs later.
  auto copy_options = std::make_shared<CopyOptions>();
  CLI::App* copy = debit.add_subcommand(
      "copy", "複製已轉出的扣款資料為待轉資料（依拷貝批號或拷貝日範圍），印出 JSON");
  CLI::Option* copy_date =
      copy->add_option("--copy-date", copy_options->copy_date, "拷貝日期（民國）");
  CLI::Option* batch =
      copy->add_option("--batch", copy_options->batch, "拷貝批號：扣款日 yyyymmdd 加兩位批號");
  CLI::Option* from = copy->add_option("--from", copy_options->from, "拷貝日起日（民國）");
  CLI::Option* to = copy->add_option("--to", copy_options->to, "拷貝日迄日（民國）");
  // CLI11 refuses --from or --to together with --copy-date or --batch.
  for (CLI::Option* day : {from, to}) day->excludes(copy_date)->excludes(batch);
  copy->add_flag("--failed-only", copy_options->failed_only, "只複製回饋扣款失敗之資料");
  CLI::Option* pay = copy->add_option("--pay-date", copy_options->pay_date, "新扣帳日（民國）");
  CLI::Option* due = copy->add_option("--due-date", copy_options->due_date, "新繳款期限（民國）");
  CLI::Option* cash = copy->add_option("--cash", copy_options->cash, "新金額");
  CLI::Option* remark = copy->add_option("--remark", copy_options->remark, "新備註");
  // The Option pointers are captured so count() can be read after parsing. An option given with an
  // empty value, such as --remark "", still counts as a requested change.
  copy->callback([&ctx, copy_options, pay, due, cash, remark] {
    copy_options->change_pay = pay->count() > 0;
    copy_options->change_due = due->count() > 0;
    copy_options->change_cash = cash->count() > 0;
    copy_options->change_remark = remark->count() > 0;
    ctx.action = [&ctx, copy_options] {
      return WithCompany(ctx,
                         [&](const CliLogin& login) { return RunCopy(ctx, login, *copy_options); });
    };
  });

  auto query_options = std::make_shared<QueryOptions>();
  CLI::App* query = debit.add_subcommand(
      "query", "查詢扣款資料（依扣帳日或拷貝批號），印出 JSON：各筆的處理狀況與筆數");
  CLI::Option* query_from =
      query->add_option("--from", query_options->from, "扣帳日起日（民國；空白：不限）");
  CLI::Option* query_to =
      query->add_option("--to", query_options->to, "扣帳日迄日（民國；空白：不限）");
  CLI::Option* query_copy_date =
      query->add_option("--copy-date", query_options->copy_date, "拷貝日期（民國）");
  CLI::Option* query_batch =
      query->add_option("--batch", query_options->batch, "拷貝批號：扣款日 yyyymmdd 加兩位批號");
  // The same exclusion as for the copy, for the query's date range.
  for (CLI::Option* day : {query_from, query_to}) {
    day->excludes(query_copy_date)->excludes(query_batch);
  }
  query->add_option("--group", query_options->group, "群組代碼");
  query->add_option("--customer", query_options->customer, "用戶編號");
  query->add_option("--status", query_options->status,
                    "處理狀況，以逗號分隔：waiting,sent,succeeded,failed（預設 waiting）");
  query->callback([&ctx, query_options] {
    ctx.action = [&ctx, query_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunQuery(ctx, login, *query_options); });
    };
  });
}

}  // namespace duvo::cli
