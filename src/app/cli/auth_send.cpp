// The authorization file to the bank from the command line: a new batch of the members chosen
// like the window's selection, and an earlier batch made again from the ledger.
#include "authorization/auth_send.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>

#include "app/cli/cli.h"
#include "authorization/auth_file.h"
#include "core/dates.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;
using authorization::MemberCriteria;

// The raw text of the "auth send" options as CLI11 stores it. An empty string means the option was
// not given, and the FROM:TO ranges stay unsplit until RunSend passes them to Range.
struct SendOptions {
  std::string transfer_date;
  std::string groups;
  std::string customers;
  std::string key_dates;
  std::string update_dates;
  bool new_customers = false;
  bool old_customers = false;
  std::string status = "unverified";
  std::string out;
  bool force = false;
};

// Picks an earlier batch by the day it was copied and its batch number; nothing here chooses
// members.
struct RemakeOptions {
  std::string copy_date;
  std::string batch;
  std::string out;
  bool force = false;
};

// A ROC date "yyymmdd" or "yyy/mm/dd" as its seven digits (the form the ledger keeps).
std::string RocDigits(const std::string& text) {
  // Only '/' is dropped after trimming, so "115/12/14" gives "1151214". A malformed date passes
  // through unchanged and is refused later by the authorization checks.
  std::string digits;
  for (const char c : Trim(text)) {
    if (c != '/') digits += c;
  }
  return digits;
}

// A refusal that converts to true carries a reason. The true return lets callers write `if
// (ShowRefusal(...)) return 1;`, and an empty refusal prints nothing.
bool ShowRefusal(Context& ctx, const authorization::AuthSendRefusal& refusal) {
  if (!refusal) return false;
  ctx.err << refusal.message << "\n";
  return true;
}

// The file a command writes: --out (checked like every output path, before anything else) or,
// checked last, the installation's FSCDF.TXT, which is not replaced without --force either: it
// may be a batch not yet handed to the bank.
std::optional<fs::path> TargetPath(Context& ctx, const std::string& out, bool force) {
  if (!out.empty()) return fs::path(out);
  const fs::path path = ctx.session.state.AppDir / authorization::kAuthFileName;
  std::error_code ec;
  // symlink_status rather than status means a link at this path counts as existing even when its
  // target does not. On an error ec is set and the status is none, so exists is false and the path
  // is used.
  if (fs::exists(fs::symlink_status(path, ec)) && !force) {
    ctx.err << "檔案已存在：" << path.string() << "（要覆蓋請加 --force）\n";
    return std::nullopt;
  }
  return path;
}

// The insertion order of the ordered_json keys is the order the reply prints, which the tests
// compare byte for byte.
void PrintBatch(Context& ctx, const fs::path& path, const authorization::AuthBatchResult& r) {
  nlohmann::ordered_json out;
  out["file"] = path.string();
  out["batch"] = r.batch;
  out["records"] = r.records;
  out["first_serial"] = r.first_serial;
  out["last_serial"] = r.last_serial;
  PrintJson(ctx.out, out);
}

// Every step before WriteNewAuthBatch only reads, so each refusal up to that call returns 1 with
// the ledger and the members unchanged. The order is: the R1 right, the company, --out, the
// transfer date, the criteria, the selection, the batch check and then the target file.
int RunSend(Context& ctx, const CliLogin& login, const SendOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "R1", ctx.err)) return 1;
  authorization::AuthCompany company;
  if (ShowRefusal(ctx, authorization::CompanyForAuth(*session.connectionPublic,
                                                     session.state.CompanyID, &company))) {
    return 1;
  }
  // A bad --out is refused before the date or the selection is even looked at.
  if (!options.out.empty() && !OutPathAllowed(ctx, options.out, options.force)) return 1;
  const std::string today = ctx.clock.TodayROC();
  const std::string date = RocDigits(options.transfer_date);
  // The date is judged against the injected clock's today; in the tests today is 1151211, and
  // 1151211 itself is refused.
  if (ShowRefusal(ctx, authorization::CheckTransferDateLeft(date, today))) return 1;

  MemberCriteria criteria;
  // code_kind is changed only for --customers, so without either option the group range is used.
  if (!options.groups.empty() && !options.customers.empty()) {
    ctx.err << "--groups 與 --customers 只能擇一。\n";
    return 1;
  }
  if (!options.customers.empty()) {
    criteria.code_kind = MemberCriteria::CodeKind::kCustomer;
    std::tie(criteria.code_from, criteria.code_to) = Range(options.customers);
  } else {
    std::tie(criteria.code_from, criteria.code_to) = Range(options.groups);
  }
  if (!options.key_dates.empty() && !options.update_dates.empty()) {
    ctx.err << "--key-dates 與 --update-dates 只能擇一。\n";
    return 1;
  }
  // date_kind is changed only for --update-dates; otherwise the key-date range, possibly empty, is
  // handed to SetCriteriaDates.
  if (!options.update_dates.empty()) criteria.date_kind = MemberCriteria::DateKind::kUpdateDate;
  const auto [date_from, date_to] =
      Range(options.update_dates.empty() ? options.key_dates : options.update_dates);
  if (ShowRefusal(ctx, authorization::SetCriteriaDates(RocDigits(date_from), RocDigits(date_to),
                                                       &criteria))) {
    return 1;
  }
  // New customers only unless asked otherwise, as the window starts.
  criteria.new_customers = options.new_customers || !options.old_customers;
  criteria.old_customers = options.old_customers;
  using Status = MemberCriteria::Status;
  const std::pair<const char*, Status> statuses[] = {
      {"unverified", Status::kUnverified},
      {"unverified-copied", Status::kUnverifiedCopied},
      {"unverified-uncopied", Status::kUnverifiedUncopied},
      {"verified", Status::kVerified},
      {"any", Status::kAny}};
  // The search cannot miss, because the IsMember check on --status allows only these five words
  // and the default is one of them. This table and that list must be kept in step, or
  // `status->second` would read past the end.
  const auto status = std::find_if(std::begin(statuses), std::end(statuses),
                                   [&](const auto& s) { return options.status == s.first; });
  criteria.status = status->second;  // CLI11 has checked the word

  db::Connection& data = *session.connectionData;
  std::vector<authorization::AuthRequest> requests = authorization::SelectMembers(data, criteria);
  // Incomplete members and members with a blank id number are only reported here. They stay in
  // `requests` and are still moved into WriteNewAuthBatch.
  for (const authorization::AuthRequest& q : requests) {
    if (!q.Complete()) {
      ctx.err << q.customer << " " << q.group << "：資料不完整，不寫入。\n";
    } else if (Trim(q.id_no).empty()) {
      ctx.err << q.customer << " " << q.group << "：" << authorization::kNoIdNumber << "\n";
    }
  }
  // This count uses the same test as the warnings above, and the two must agree; it is the number
  // CheckNewBatch judges, not requests.size().
  const std::size_t writable = static_cast<std::size_t>(std::count_if(
      requests.begin(), requests.end(),
      [](const authorization::AuthRequest& q) { return q.Complete() && !Trim(q.id_no).empty(); }));
  // With nothing writable no batch number is taken and no file is touched; in the tests, --groups
  // ZZ ends here.
  if (writable == 0) {
    ctx.err << authorization::kNothingWritten << "\n";
    return 1;
  }
  if (ShowRefusal(ctx, authorization::CheckNewBatch(data, date, today, writable))) return 1;
  // The installation's own file is checked last, after all ledger checks, so a refusal here also
  // leaves the ledger unchanged (the second run in the send test).
  const std::optional<fs::path> path = TargetPath(ctx, options.out, options.force);
  if (!path) return 1;
  const authorization::AuthBatchResult r =
      authorization::WriteNewAuthBatch(data, company, date, std::move(requests), *path, ctx.clock,
                                       login.user_id);
  // The batch is committed but the file could not be put in place: the reply still goes to the
  // output stream, the message goes to the error stream, and the exit is 0.
  if (r.committed && !r.ok) {
    // The batch is in the ledger: its numbers are given out and its members copied, so it is
    // reported like a written one (a second run would send the same members again).
    PrintBatch(ctx, *path, r);
    ctx.err << r.message << "\n";
    return 0;
  }
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return 1;
  }
  PrintBatch(ctx, *path, r);
  return 0;
}

// Writes a file from a batch already in the ledger, with the same checks in the same order as
// RunSend. The tests show that the ledger count is the same afterwards.
int RunRemake(Context& ctx, const CliLogin& login, const RemakeOptions& options) {
  Session& session = ctx.session;
  if (!Require(session, login, "R1", ctx.err)) return 1;
  authorization::AuthCompany company;
  if (ShowRefusal(ctx, authorization::CompanyForAuth(*session.connectionPublic,
                                                     session.state.CompanyID, &company))) {
    return 1;
  }
  if (!options.out.empty() && !OutPathAllowed(ctx, options.out, options.force)) return 1;
  const std::string copy_date = RocDigits(options.copy_date);
  // The batch is only trimmed, so " " becomes empty and is refused by CheckRemakeChoice.
  const std::string batch = Trim(options.batch);
  if (ShowRefusal(ctx, authorization::CheckRemakeChoice(copy_date, batch))) return 1;
  const std::vector<std::string> made =
      authorization::BatchesMadeOn(*session.connectionData, copy_date);
  // An exact string match against the batches of that copy day; a batch made on another day is
  // refused with both values named.
  if (std::find(made.begin(), made.end(), batch) == made.end()) {
    ctx.err << "拷貝日期 " << copy_date << " 沒有批號 " << batch << "。\n";
    return 1;
  }
  const std::optional<fs::path> path = TargetPath(ctx, options.out, options.force);
  if (!path) return 1;
  const authorization::AuthBatchResult r =
      authorization::RemakeAuthBatch(*session.connectionData, company, batch, *path,
                                     {login.user_id, &ctx.clock});
  if (!r.ok) {
    ctx.err << r.message << "\n";
    return 1;
  }
  PrintBatch(ctx, *path, r);
  return 0;
}

}  // namespace

// Each subcommand's options live in a shared_ptr owned by its callbacks, so the bound fields
// outlive this function and stay valid until the action runs.
void RegisterAuthSendCommands(CLI::App& auth, Context& ctx) {
  auto send_options = std::make_shared<SendOptions>();
  CLI::App* send = auth.add_subcommand("send", "產生委託授權檔（FSCDF.TXT），印出 JSON");
  send->add_option("--transfer-date", send_options->transfer_date,
                   "傳檔日期（民國 yyymmdd 或 yyy/mm/dd，須在明日之後）")
      ->required();
  send->add_option("--groups", send_options->groups, "群組代碼範圍 FROM:TO");
  send->add_option("--customers", send_options->customers, "用戶編號範圍 FROM:TO");
  send->add_option("--key-dates", send_options->key_dates, "客戶登錄日範圍 FROM:TO（民國）");
  send->add_option("--update-dates", send_options->update_dates, "客戶異動日範圍 FROM:TO（民國）");
  send->add_flag("--new", send_options->new_customers, "新客戶（預設）");
  send->add_flag("--old", send_options->old_customers, "舊客戶");
  // The allowed words must match the statuses table in RunSend, which relies on this check.
  send->add_option("--status", send_options->status, "核印狀態（預設 unverified）")
      ->check(CLI::IsMember(
          {"unverified", "unverified-copied", "unverified-uncopied", "verified", "any"}));
  send->add_option("--out", send_options->out,
                   "檔案路徑（預設：安裝資料夾/FSCDF.TXT；不可在安裝資料夾內）");
  send->add_flag("--force", send_options->force, "檔案已存在時覆蓋它");
  // The parse callback only stores ctx.action; RunCli runs it after parsing, and WithCompany
  // supplies the login that RunSend needs.
  send->callback([&ctx, send_options] {
    ctx.action = [&ctx, send_options] {
      return WithCompany(ctx,
                         [&](const CliLogin& login) { return RunSend(ctx, login, *send_options); });
    };
  });

  auto remake_options = std::make_shared<RemakeOptions>();
  CLI::App* remake = auth.add_subcommand("remake", "重製已拷貝批號的委託授權檔");
  remake->add_option("--copy-date", remake_options->copy_date, "拷貝日期（民國）")->required();
  remake->add_option("--batch", remake_options->batch, "拷貝批號：傳檔日 yyymmdd 加一位批號")
      ->required();
  remake->add_option("--out", remake_options->out,
                     "檔案路徑（預設：安裝資料夾/FSCDF.TXT；不可在安裝資料夾內）");
  remake->add_flag("--force", remake_options->force, "檔案已存在時覆蓋它");
  // Same pattern as send: parsing sets the action, and the remake runs later with the login that
  // WithCompany supplies.
  remake->callback([&ctx, remake_options] {
    ctx.action = [&ctx, remake_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunRemake(ctx, login, *remake_options); });
    };
  });
}

}  // namespace duvo::cli
