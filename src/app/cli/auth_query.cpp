// The authorization queries on the command line: the members of the payment groups and where
// each stands, the requests written to the bank with their replies, and a member's log.
#include "authorization/auth_query.h"

#include <CLI/CLI.hpp>
#include <map>
#include <memory>
#include <ostream>

#include "app/cli/cli.h"
#include "core/dates.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

using authorization::AuthStatus;

// A function-local static, built on the first call; it serves both as the IsMember list and as the
// lookup from a --status word to an AuthStatus.
const std::map<std::string, AuthStatus>& StatusNames() {
  static const std::map<std::string, AuthStatus> names = {{"all", AuthStatus::kAll},
                                                          {"unverified", AuthStatus::kUnverified},
                                                          {"verified", AuthStatus::kVerified},
                                                          {"failed", AuthStatus::kFailed}};
  return names;
}

// Raw option text; unless the options are given, group and customers stay empty and status stays
// "all".
struct MemberOptions {
  std::string group;
  std::string customers;  // FROM:TO
  std::string status = "all";
};

struct RequestOptions {
  std::string copy_date;  // ROC yyymmdd or yyy/mm/dd
  // Read only together with --copy-date: RunRequests ignores it otherwise, and the parser rejects
  // --batch given alone.
  std::string batch;
  std::string group;
  std::string customers;
  std::string status = "all";
};

// Both values are required by their options, so neither is empty after a successful parse, except
// through spaces that Trim removes.
struct HistoryOptions {
  std::string group;
  std::string customer;
};

// A listing that found nothing is told as the window tells it.
int PrintRows(Context& ctx, nlohmann::ordered_json rows) {
  // No count or empty array is printed here, so the output stream stays empty and the caller sees
  // exit code 1.
  if (rows.empty()) {
    ctx.err << authorization::kNoMatchingRows << "\n";
    return 1;
  }
  // ordered_json keeps insertion order, so "count" always comes before "rows" in the printed
  // object.
  nlohmann::ordered_json out;
  out["count"] = rows.size();
  out["rows"] = std::move(rows);
  PrintJson(ctx.out, out);
  return 0;
}

// Needs R4A; the query is built from the trimmed group, the range split by Range and the status,
// and every row that QueryMembers hands to the callback is appended to the JSON array in the order
// it arrives.
int RunMembers(Context& ctx, const CliLogin& login, const MemberOptions& options) {
  if (!Require(ctx.session, login, "R4A", ctx.err)) return 1;
  authorization::MemberQuery query;
  query.group = Trim(options.group);
  std::tie(query.customer_from, query.customer_to) = Range(options.customers);
  // at() finds every value that the parser lets through, because the option's IsMember check
  // admits only this map's keys.
  query.status = StatusNames().at(options.status);
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  (void)authorization::QueryMembers(*ctx.session.connectionData, query,
                                    [&rows](const authorization::MemberStateRow& r) {
                                      // Each MemberStateRow becomes one object with a fixed key
                                      // order; reply_text is printed under "reply".
                                      rows.push_back({{"customer", r.customer},
                                                      {"name", r.name},
                                                      {"id_no", r.id_no},
                                                      {"group", r.group},
                                                      {"pay_type", r.pay_type},
                                                      {"state", r.state},
                                                      {"verified", r.verified},
                                                      {"batch", r.batch},
                                                      {"reply_date", r.reply_date},
                                                      {"reply_code", r.reply_code},
                                                      {"reply", r.reply_text}});
                                    });
  return PrintRows(ctx, std::move(rows));
}

// Needs R4B. A copy date is first read by AdDate into an AD date and then written back as ROC
// yyymmdd, so either accepted ROC form reaches the query in one form.
int RunRequests(Context& ctx, const CliLogin& login, const RequestOptions& options) {
  if (!Require(ctx.session, login, "R4B", ctx.err)) return 1;
  authorization::RequestQuery query;
  if (!options.copy_date.empty()) {
    const std::string day = AdDate(ctx, options.copy_date, "拷貝日期");
    // AdDate already wrote its message, as the test's invalid-date case shows, so this returns 1
    // without adding anything.
    if (day.empty()) return 1;
    query.copy_date = DateStrTx(day, kDateAdYYYYMMDD, kDateRocYYYMMDD);
    query.batch = Trim(options.batch);
  }
  query.group = Trim(options.group);
  std::tie(query.customer_from, query.customer_to) = Range(options.customers);
  query.status = StatusNames().at(options.status);
  db::Connection& data = *ctx.session.connectionData;
  // The refusal is tested as a bool and checked before any row is read; a copy date without a
  // batch, or with a batch not found, ends here with the refusal's message.
  if (const authorization::AuthQueryRefusal refusal =
          authorization::CheckRequestQuery(data, query)) {
    ctx.err << refusal.message << "\n";
    return 1;
  }
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  (void)authorization::QueryRequests(data, *ctx.session.connectionPublic, query,
                                     [&rows](const authorization::RequestRow& r) {
                                       // source_word and trn_type_word, the word forms, are
                                       // printed under "source" and "trn_type".
                                       rows.push_back({{"customer", r.customer},
                                                       {"name", r.name},
                                                       {"group", r.group},
                                                       {"pay_type", r.pay_type},
                                                       {"pay_code", r.pay_code},
                                                       {"bank", r.bank},
                                                       {"branch", r.branch},
                                                       {"bank_name", r.bank_name},
                                                       {"account", r.account},
                                                       {"id_no", r.id_no},
                                                       {"source", r.source_word},
                                                       {"trn_type", r.trn_type_word},
                                                       {"serial", r.serial},
                                                       {"batch", r.batch},
                                                       {"verify_date", r.verify_date},
                                                       {"state", r.state},
                                                       {"reply_code", r.reply_code},
                                                       {"reply", r.reply_text}});
                                     });
  return PrintRows(ctx, std::move(rows));
}

// Uses the same R4A permission as the member listing.
int RunHistory(Context& ctx, const CliLogin& login, const HistoryOptions& options) {
  if (!Require(ctx.session, login, "R4A", ctx.err)) return 1;
  db::Connection& data = *ctx.session.connectionData;
  const std::string group = Trim(options.group), customer = Trim(options.customer);
  // The log of the member's payment type in the group, as the window shows it for the row.
  const std::string pay_type = authorization::MemberPayType(data, group, customer);
  // An empty pay type, for example for a customer not in the group, skips the history lookup. An
  // unknown group and a member with no log therefore end with the same kNoHistory message.
  const std::vector<authorization::HistoryEntry> entries =
      pay_type.empty() ? std::vector<authorization::HistoryEntry>()
                       : authorization::MemberHistory(data, group, pay_type, customer);
  if (entries.empty()) {
    ctx.err << authorization::kNoHistory << "\n";
    return 1;
  }
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const authorization::HistoryEntry& e : entries) {
    rows.push_back(
        {{"operation", e.operation}, {"message", e.message}, {"user", e.user}, {"time", e.time}});
  }
  nlohmann::ordered_json out;
  // The trimmed values are echoed back, together with the pay type found, above the rows.
  out["customer"] = customer;
  out["group"] = group;
  out["pay_type"] = pay_type;
  out["rows"] = std::move(rows);
  PrintJson(ctx.out, out);
  return 0;
}

}  // namespace

// Each subcommand's callback only stores ctx.action, so the work runs after parsing has finished;
// ctx is captured by reference and must outlive that later call.
void RegisterAuthQueryCommands(CLI::App& auth, Context& ctx) {
  std::vector<std::string> statuses;
  // Taken from the std::map in key order (all, failed, unverified, verified), so the allowed
  // values always match what StatusNames().at accepts.
  for (const auto& [name, status] : StatusNames()) statuses.push_back(name);

  // Held by shared_ptr because CLI11 writes the parsed values into these fields and the stored
  // action reads them after this function has returned.
  auto member_options = std::make_shared<MemberOptions>();
  CLI::App* members = auth.add_subcommand("members", "客戶委託查詢：各群組客戶的授權狀態 (JSON)");
  members->add_option("--group", member_options->group, "群組代碼");
  members->add_option("--customers", member_options->customers, "用戶編號範圍 FROM:TO");
  members->add_option("--status", member_options->status, "授權狀態（預設 all）")
      ->check(CLI::IsMember(statuses));
  // CLI11 runs this when the "members" subcommand has been parsed; it sets ctx.action, which calls
  // RunMembers inside WithCompany with the login it supplies.
  members->callback([&ctx, member_options] {
    ctx.action = [&ctx, member_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunMembers(ctx, login, *member_options); });
    };
  });

  auto request_options = std::make_shared<RequestOptions>();
  CLI::App* requests =
      auth.add_subcommand("requests", "授權明細查詢：送交銀行的授權資料與回覆 (JSON)");
  // The Option pointer is kept so that --batch can be tied to it below.
  CLI::Option* copy_date = requests->add_option("--copy-date", request_options->copy_date,
                                                "拷貝日期（民國；須與 --batch 一起）");
  CLI::Option* batch =
      requests->add_option("--batch", request_options->batch, "拷貝批號：傳檔日加一位批號");
  // --batch without --copy-date fails at parse time; --copy-date without --batch passes the parser
  // and is refused later by CheckRequestQuery.
  batch->needs(copy_date);
  requests->add_option("--group", request_options->group, "群組代碼");
  requests->add_option("--customers", request_options->customers, "用戶編號範圍 FROM:TO");
  requests->add_option("--status", request_options->status, "授權狀態（預設 all）")
      ->check(CLI::IsMember(statuses));
  requests->callback([&ctx, request_options] {
    ctx.action = [&ctx, request_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunRequests(ctx, login, *request_options); });
    };
  });

  auto history_options = std::make_shared<HistoryOptions>();
  CLI::App* history = auth.add_subcommand("history", "客戶授權操作歷程 (JSON)");
  // Both options are required because the log is looked up for one member in one group.
  history->add_option("--group", history_options->group, "群組代碼")->required();
  history->add_option("--customer", history_options->customer, "用戶編號")->required();
  history->callback([&ctx, history_options] {
    ctx.action = [&ctx, history_options] {
      return WithCompany(
          ctx, [&](const CliLogin& login) { return RunHistory(ctx, login, *history_options); });
    };
  });
}

}  // namespace duvo::cli
