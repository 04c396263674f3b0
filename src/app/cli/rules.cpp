// The result-code rules (a company is required): `rules list` prints the table, `rules set
// FILE.json` replaces it after checking it; and the run of the rules after a result import
// (`debit import-result --apply-rules`).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

#include "app/cli/cli.h"
#include "debit/result_rules.h"
#include "setup/mail_settings.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

// Menu item whose right Require checks before either rules subcommand does any work.
constexpr char kRulesMenu[] = "P08";

// Builds one rule as an ordered object: code, then action, then days and max. The last two are
// written only when the actions include the retry bit, so a suspend+notify rule lists as just code
// and action, which is what the list test expects.
nlohmann::ordered_json RuleJson(const debit::ResultRule& r) {
  nlohmann::ordered_json j;
  j["code"] = r.code;
  j["action"] = debit::ActionsWord(r.actions);
  if (r.actions & debit::kActRetry) {
    j["days"] = r.days;
    j["max"] = r.max;
  }
  return j;
}

// The rules of the JSON text, or false with the reason.
bool RulesOfJson(const std::string& text, std::vector<debit::ResultRule>* rules,
                 std::string* error) {
  // Exceptions are off, so malformed text gives a discarded value instead of throwing. Bad syntax
  // and a valid non-array, such as a lone object, therefore get the same message.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    *error = "規則檔須為 JSON 陣列：[{\"code\": \"4001\", \"action\": \"retry\", ...}]";
    return false;
  }
  // Counts rules from 1, so the message prefix numbers the first rule as 1.
  std::size_t n = 0;
  for (const nlohmann::json& item : doc) {
    ++n;
    const std::string where = "第 " + std::to_string(n) + " 筆規則：";
    if (!item.is_object() || !item.contains("code") || !item["code"].is_string() ||
        !item.contains("action") || !item["action"].is_string()) {
      *error = where + "須有文字欄位 code 與 action";
      return false;
    }
    // Any key other than the four known ones refuses the whole file. For example, a "delay" field
    // gives the unknown-field message.
    for (const auto& [key, value] : item.items()) {
      if (key != "code" && key != "action" && key != "days" && key != "max") {
        *error = where + "不認得的欄位 " + key;
        return false;
      }
    }
    debit::ResultRule rule;
    rule.code = item["code"].get<std::string>();
    // ParseActions gives an empty optional for any word it does not accept. The message then lists
    // the six accepted spellings.
    const std::optional<unsigned> actions = debit::ParseActions(item["action"].get<std::string>());
    if (!actions) {
      *error = where + "action 只能是 none、retry、suspend、notify、retry+notify、suspend+notify";
      return false;
    }
    rule.actions = *actions;
    // Both keys are optional here. A missing one leaves the ResultRule default, and whether that
    // default is acceptable is left to CheckRules in RunSet.
    for (const char* key : {"days", "max"}) {
      if (!item.contains(key)) continue;
      // A value that is not an integer, such as 3.5 or "3", is refused here rather than truncated.
      if (!item[key].is_number_integer()) {
        *error = where + key + " 須為整數";
        return false;
      }
      // Read wide and pinned to the int's ends, so a value past them (4294967299 would wrap to 3)
      // stays out of range and is refused with the rule's own message.
      const std::int64_t value =
          item[key].is_number_unsigned()
              ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                    item[key].get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
              : item[key].get<std::int64_t>();
      (std::string(key) == "days" ? rule.days : rule.max) =
          static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
    }
    // Rules keep the file's order. On a refusal the function returns early with the rules read so
    // far still in *rules, and RunSet does not use them.
    rules->push_back(std::move(rule));
  }
  // An empty array passes and yields no rules.
  return true;
}

// Prints the stored table as a JSON array in the order LoadRules returns it. It returns 1 only
// when the menu right check fails.
int RunList(Context& ctx, const CliLogin& login) {
  if (!Require(ctx.session, login, kRulesMenu, ctx.err)) return 1;
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const debit::ResultRule& r : debit::LoadRules(*ctx.session.connectionData)) {
    out.push_back(RuleJson(r));
  }
  PrintJson(ctx.out, out);
  return 0;
}

// Replaces the whole table from a file by reading, parsing, checking and saving it. Each step
// stops with exit code 1 and its message on standard error, so SaveRules is reached only after
// parsing and CheckRules both pass.
int RunSet(Context& ctx, const CliLogin& login, const std::string& file) {
  if (!Require(ctx.session, login, kRulesMenu, ctx.err)) return 1;
  // Binary mode hands the file's bytes to the parser unchanged.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ctx.err << "無法開啟規則檔：" << file << "\n";
    return 1;
  }
  std::ostringstream text;
  // Reads the whole file into memory in one step.
  text << in.rdbuf();
  std::vector<debit::ResultRule> rules;
  std::string error;
  if (!RulesOfJson(text.str(), &rules, &error)) {
    ctx.err << error << "\n";
    return 1;
  }
  std::size_t row = 0;
  // CheckRules reports the offending rule as a zero-based index, hence the +1. Two rules coded
  // 4001 give row 1 and print "第 2 筆", matching RulesOfJson's own numbering.
  if (const debit::RuleRefusal r = debit::CheckRules(rules, &row)) {
    ctx.err << "第 " << row + 1 << " 筆規則：" << r.message << "\n";
    return 1;
  }
  // A save refusal is printed without a row number, since it does not concern any single rule.
  if (const debit::RuleRefusal r = debit::SaveRules(*ctx.session.connectionData, rules)) {
    ctx.err << r.message << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  // The reply is only the count saved. For example, a two-rule file prints {"rules":2}.
  out["rules"] = rules.size();
  PrintJson(ctx.out, out);
  return 0;
}

}  // namespace

// Runs the stored rules over the failures of one result import. It loads the rules, plans them
// against the failed debits found among the answered lines for the pay date, and applies the plan.
// It then sends the planned notices and returns each item's outcome with the totals. The mail
// settings come from the installation's config file and also give the notice subject.
nlohmann::ordered_json ApplyResultRules(Context& ctx, const CliLogin& login,
                                        const std::string& pay_date,
                                        const std::vector<debit::AnsweredLine>& lines) {
  Session& session = ctx.session;
  db::Connection& data = *session.connectionData;
  db::Connection& pub = *session.connectionPublic;
  const std::vector<debit::ResultRule> rules = debit::LoadRules(data);
  // The planning and applying steps use both the public and the company data connections, so the
  // order here is load, plan, apply, send.
  const debit::RulePlan plan =
      debit::PlanRules(pub, data, rules, debit::FailedDebitsOf(data, pay_date, lines));
  const MailSettings settings =
      ReadMailSettings(ConfigFile(session.state.AppDir / kConfigFileName));
  const debit::RuleRunContext context{login.user_id, ctx.clock, session.state.HolidayList,
                                      session.state.CompanyName,
                                      debit::FailureNoticeSubject(settings)};
  debit::RuleRun run = debit::ApplyRules(pub, data, plan, context);
  // Notices are sent only after ApplyRules and work from its RuleRun, which is passed in so they
  // can use its results.
  debit::SendRuleNotices(data, settings, run, login.user_id, ctx.clock);
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const debit::RuleItem& item : run.items) {
    items.push_back({{"record", item.seq},
                     {"customer", item.customer},
                     {"code", item.code},
                     {"text", item.code_text},
                     {"rule", item.rule ? item.rule->code : std::string()},
                     {"taken", debit::ItemTaken(item)},
                     {"retry", item.retry_seq},
                     {"reasons", item.reasons}});
  }
  nlohmann::ordered_json out;
  // failed counts every item of the run, whether or not a rule acted on it.
  out["failed"] = run.items.size();
  out["retried"] = run.retried;
  out["suspended"] = run.suspended;
  out["notified"] = run.notified;
  out["items"] = std::move(items);
  return out;
}

// Each callback only stores ctx.action. The work runs after parsing, inside WithCompany, which
// supplies the login.
void RegisterRulesCommands(CLI::App& app, Context& ctx) {
  CLI::App* rules =
      app.add_subcommand("rules", "扣款失敗之回應代碼規則（須以 --company 指定公司）");
  // A bare "rules" with neither list nor set is a parse error.
  rules->require_subcommand(1);
  CLI::App* list = rules->add_subcommand("list", "印出回應代碼規則 (JSON)");
  list->callback([&ctx] {
    ctx.action = [&ctx] {
      return WithCompany(ctx, [&](const CliLogin& login) { return RunList(ctx, login); });
    };
  });
  // The path lives in a shared_ptr copied into both lambdas. CLI11 writes it during parsing, and
  // the deferred action reads it after this function has returned.
  auto file = std::make_shared<std::string>();
  CLI::App* set = rules->add_subcommand(
      "set",
      "以 JSON 檔取代整個規則表：[{\"code\": \"4001\", \"action\": \"retry\", \"days\": 3, "
      "\"max\": 2}, {\"code\": \"40*\", \"action\": \"suspend+notify\"}]");
  set->add_option("file", *file, "規則檔 (JSON)")->required();
  set->callback([&ctx, file] {
    ctx.action = [&ctx, file] {
      return WithCompany(ctx, [&](const CliLogin& login) { return RunSet(ctx, login, *file); });
    };
  });
}

}  // namespace duvo::cli
