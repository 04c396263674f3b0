// Mail commands: the installation's mail settings (set, show, test) and the e-mail notices of the
// debit query (`debit notify`).
#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "app/cli/cli.h"
#include "debit/debit_query.h"
#include "debit/notice_run.h"
#include "setup/mail_settings.h"
#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::cli {
namespace {

// The notices are the query window's; so are the rights.
constexpr char kQueryMenu[] = "P04";
// The password comes from here (or a line of standard input), never from the command line,
// where other users of the machine could read it.
constexpr char kPasswordVariable[] = "DUVO_MAIL_PASSWORD";

// Only the options given change a setting: each one is kept as "given or not" beside its value.
template <typename T>
struct Given {
  // The parser writes straight into value; given is filled in afterwards by the set callback from
  // the option's count. So an option typed with the default value (for example --port 0) still
  // counts as given.
  T value{};
  bool given = false;
  // Lets `if (o.host)` test whether the option was typed, not what it holds. An empty --host "" is
  // still given and empties the stored host.
  explicit operator bool() const { return given; }
  const T& operator*() const { return value; }
};

// The two password members are plain flags. The password text never passes through the parsed
// options; RunSet reads it from the environment or one line of standard input.
struct SetOptions {
  Given<std::string> host, security, user, from, from_name, bank_name, ca_file;
  Given<int> port, pause;
  bool password = false;
  bool clear_password = false;
};

// The options are kept as typed; RunNotify trims or parses each one. status starts as "waiting",
// so without --status only waiting rows are listed.
struct NotifyOptions {
  std::string from, to, copy_date, batch, group, customer;
  std::string status = "waiting";
  bool resend = false;
};

// Each call builds a fresh ConfigFile for the installation's directory. RunSet therefore reads the
// settings back from the file after writing them.
ConfigFile Config(Context& ctx) { return ConfigFile(ctx.session.state.AppDir / kConfigFileName); }

// Logs in (no company needed: the settings belong to the installation) with the query's right.
bool LogInForMail(Context& ctx) {
  std::optional<CliLogin> login = ctx.LogIn();
  // A failed login stops here, before the rights check is made.
  return login && Require(ctx.session, *login, kQueryMenu, ctx.err);
}

// Only whether a password is stored goes out, never the password. ordered_json keeps the keys in
// this order, and the tests compare the printed text byte for byte.
nlohmann::ordered_json SettingsJson(const MailSettings& s, bool password_stored) {
  nlohmann::ordered_json out;
  out["host"] = s.server.host;
  out["port"] = s.server.port;
  out["security"] = MailSecurityName(s.server.security);
  out["user"] = s.server.user;
  out["password_stored"] = password_stored;
  out["sender_address"] = s.sender_address;
  out["sender_name"] = s.sender_name;
  out["bank_name"] = s.bank_name;
  out["pause_seconds"] = s.pause_seconds;
  out["ca_file"] = s.server.ca_file;
  return out;
}

int RunShow(Context& ctx) {
  if (!LogInForMail(ctx)) return 1;
  const ConfigFile config = Config(ctx);
  PrintJson(ctx.out, SettingsJson(ReadMailSettings(config), MailPasswordStored(config)));
  return 0;
}

int RunSet(Context& ctx, const SetOptions& o) {
  if (!LogInForMail(ctx)) return 1;
  const ConfigFile config = Config(ctx);
  // The settings as stored stay untouched, so that MailPasswordFollows can compare the server
  // before and after this call's changes.
  const MailSettings stored = ReadMailSettings(config);
  const bool had_password = MailPasswordStored(config);
  MailSettings s = stored;
  if (o.host) s.server.host = Trim(*o.host);
  if (o.port) s.server.port = *o.port;
  // An unknown security word ends the call before anything is written. The test's `--security
  // none` relies on this.
  if (o.security && !ParseMailSecurity(*o.security, &s.server.security)) {
    ctx.err << "加密方式只能是 starttls 或 tls。\n";
    return 1;
  }
  if (o.user) s.server.user = Trim(*o.user);
  if (o.from) s.sender_address = Trim(*o.from);
  if (o.from_name) s.sender_name = Trim(*o.from_name);
  if (o.bank_name) s.bank_name = Trim(*o.bank_name);
  if (o.pause) s.pause_seconds = *o.pause;
  if (o.ca_file) s.server.ca_file = Trim(*o.ca_file);
  std::optional<std::string> password;
  // --clear-password makes password present but empty. If --password is also given, the block
  // below replaces it with the new one.
  if (o.clear_password) password = std::string();
  if (o.password) {
    // The variable wins whenever it is set, even to an empty string. Only when it is unset is one
    // line read from standard input. An empty result from either source is refused below.
    if (const char* env = std::getenv(kPasswordVariable)) {
      password = std::string(env);
    } else {
      std::string line;
      std::getline(std::cin, line);
      password = line;
    }
    if (password->empty()) {
      ctx.err << "未設定登入密碼。\n";
      return 1;
    }
  }
  // Without a new password, s keeps whatever ReadMailSettings returned.
  if (password) s.server.password = *password;
  // A password given for one server and account is never handed to another (see
  // WriteMailSettings): checked as it will be stored.
  const bool dropped = !password && had_password && !MailPasswordFollows(stored.server, s.server);
  if (dropped) s.server.password.clear();
  // A value given here must be right; what is still missing may be given by a later call.
  const MailRefusal check = CheckMailSettings(s);
  // The call is refused only when the field CheckMailSettings names was typed in this call. For
  // example, --pause 5 on an installation with no host yet still saves, and the missing host is
  // printed afterwards as a warning.
  const bool given = (check.field == MailField::kHost && o.host) ||
                     (check.field == MailField::kPort && o.port) ||
                     (check.field == MailField::kSenderAddress && o.from) ||
                     (check.field == MailField::kPause && o.pause);
  if (check && given) {
    ctx.err << check.message << "\n";
    return 1;
  }
  // The password travels apart from s and is nullopt when this call neither gave nor cleared one.
  const MailRefusal written = WriteMailSettings(config, s, password, ctx.clock.Now());
  if (written) {
    ctx.err << written.message << "\n";
    return 1;
  }
  // Warnings follow a successful save, the drop notice first. The test expects exactly that order:
  // the drop notice, then the missing-password message from the check.
  if (dropped) ctx.err << kMailPasswordDropped << "\n";
  if (check) ctx.err << check.message << "\n";
  // The output is read back from the file rather than printed from s, so it shows what was stored.
  PrintJson(ctx.out, SettingsJson(ReadMailSettings(config), MailPasswordStored(config)));
  return 0;
}

// The settings ready to send with, or the refusal on the error stream.
std::optional<MailSettings> UsableSettings(Context& ctx) {
  MailSettings s = ReadMailSettings(Config(ctx));
  if (const MailRefusal r = CheckMailSettings(s)) {
    ctx.err << "郵件設定不完整：" << r.message << "\n";
    return std::nullopt;
  }
  return s;
}

// Used by notify. RunTest makes the same check inline because it also prints the server's answer.
bool CheckServer(Context& ctx, SmtpClient& client) {
  const SmtpResult r = client.Check();
  if (!r.ok) ctx.err << "無法連線到郵件伺服器：" << r.answer << "\n";
  return r.ok;
}

int RunTest(Context& ctx) {
  if (!LogInForMail(ctx)) return 1;
  const std::optional<MailSettings> s = UsableSettings(ctx);
  if (!s) return 1;
  SmtpClient client(s->server);
  const SmtpResult r = client.Check();
  if (!r.ok) {
    ctx.err << "無法連線到郵件伺服器：" << r.answer << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["server"] = s->server.host + ":" + std::to_string(s->server.port);
  out["security"] = MailSecurityName(s->server.security);
  out["answer"] = r.answer;
  PrintJson(ctx.out, out);
  return 0;
}

// The boxes are reset first so no earlier value survives. Words are comma-separated,
// case-insensitive and trimmed, and blanks are skipped: " Waiting,,SENT" sets waiting and sent. An
// empty text leaves every box false and still returns true; CheckQueryCriteria judges that case.
bool ParseStatus(const std::string& text, debit::StatusBoxes* boxes) {
  *boxes = {false, false, false, false};
  for (std::string word : Split(text, ',')) {
    word = ToLowerAscii(Trim(word));
    if (word == "waiting") {
      boxes->waiting = true;
    } else if (word == "sent") {
      boxes->sent = true;
    } else if (word == "succeeded") {
      boxes->succeeded = true;
    } else if (word == "failed") {
      boxes->failed = true;
    } else if (!word.empty()) {
      return false;
    }
  }
  return true;
}

// The caller, WithCompany, has already logged in and opened a company. Only the right still has to
// be checked here.
int RunNotify(Context& ctx, const CliLogin& login, const NotifyOptions& o) {
  Session& session = ctx.session;
  if (!Require(session, login, kQueryMenu, ctx.err)) return 1;
  debit::QueryCriteria criteria;
  // Either --copy-date or --batch switches the query to batch mode. --from and --to are then
  // ignored without a message.
  criteria.by_batch = !o.copy_date.empty() || !o.batch.empty();
  if (criteria.by_batch) {
    if (!o.copy_date.empty()) {
      criteria.copy_date = AdDate(ctx, o.copy_date, "拷貝日期");
      // An empty result from AdDate means the date was not accepted.
      if (criteria.copy_date.empty()) return 1;
    }
    criteria.batch_text = Trim(o.batch);
  } else {
    // The assignment inside the condition leaves date_from empty when --from is not given, so that
    // end of the range stays open.
    if (!o.from.empty() && (criteria.date_from = AdDate(ctx, o.from, "扣帳日")).empty()) return 1;
    if (!o.to.empty() && (criteria.date_to = AdDate(ctx, o.to, "扣帳日")).empty()) return 1;
  }
  criteria.group = Trim(o.group);
  criteria.customer = Trim(o.customer);
  if (!ParseStatus(o.status, &criteria.status)) {
    ctx.err << "--status 只能是 waiting、sent、succeeded、failed 的組合。\n";
    return 1;
  }
  // The criteria are checked before the mail settings, so a faulty query is reported even where no
  // mail server is set up.
  if (const debit::QueryRefusal r = debit::CheckQueryCriteria(criteria)) {
    ctx.err << r.message << "\n";
    return 1;
  }
  const std::optional<MailSettings> settings = UsableSettings(ctx);
  if (!settings) return 1;

  db::Connection& data = *session.connectionData;
  // The query rows go into a work list of this run's own. The test shows that a list already open
  // in the work database stays as it was.
  PrivateWorkList list(ctx.clock);
  const debit::QueryTotals totals =
      debit::FillQueryList(data, *session.connectionPublic, list.work(), criteria);
  // With no rows, the mail server is never contacted.
  if (totals.rows == 0) {
    ctx.err << "無符合資料\n";
    return 1;
  }
  const std::vector<debit::PlannedNotice> notices = debit::PlanNotices(
      data, *session.connectionPublic, list.work(), session.state.CompanyName, *settings);
  SmtpClient client(settings->server);
  // The server is checked once, before any notice is sent. A refused connection means nothing is
  // sent and nothing is logged, as the cleartext test shows.
  if (!CheckServer(ctx, client)) return 1;
  std::set<std::string> skip;
  // With --resend the skip set stays empty, so every planned notice is sent again.
  if (!o.resend) skip = debit::AlreadyNotified(data, notices);

  std::vector<debit::NoticeResult> results;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  // Nothing in this command ever sets stop, so the run goes through every notice.
  const std::atomic<bool> stop{false};
  // Each result is logged, kept for the tally and added as an output row, in the order RunNotices
  // reports them. The test counts 15 log rows after three runs of 5 notices, so skipped and
  // refused notices are logged too.
  debit::RunNotices(client, *settings, notices, skip, stop, [&](const debit::NoticeResult& r) {
    debit::LogNotice(data, r, ctx.clock.Now(), login.user_id);
    results.push_back(r);
    rows.push_back({{"record", r.seq},
                    {"customer", r.customer},
                    {"address", r.address},
                    {"outcome", debit::OutcomeWord(r.outcome)},
                    {"answer", r.answer}});
  });
  const debit::NoticeTally tally = debit::Tally(results);
  // Failures go to the error stream one line each, but the command still ends with 0. In the test,
  // one refused recipient still gives exit code 0.
  for (const debit::NoticeResult& r : tally.failures) {
    ctx.err << r.customer << " " << r.address << "：" << r.answer << "\n";
  }
  nlohmann::ordered_json out;
  out["sent"] = tally.sent;
  out["failed"] = tally.failed;
  out["skipped"] = tally.skipped;
  out["notices"] = std::move(rows);
  PrintJson(ctx.out, out);
  return 0;
}

}  // namespace

// Each callback only stores ctx.action; the work runs later, when the caller invokes the action
// after parsing.
void RegisterMailCommands(CLI::App& app, Context& ctx) {
  CLI::App* mail = app.add_subcommand("mail", "電子郵件通知的寄件設定");
  // Exactly one of show, set or test must follow "mail".
  mail->require_subcommand(1);

  CLI::App* show = mail->add_subcommand("show", "印出郵件設定（密碼只說明是否已設定）");
  show->callback([&ctx] { ctx.action = [&ctx] { return RunShow(ctx); }; });

  // The shared_ptr keeps the options alive for the lambdas, which outlive this function.
  auto set_options = std::make_shared<SetOptions>();
  CLI::App* set = mail->add_subcommand("set", "變更郵件設定（只變更有給的項目），印出 JSON");
  set->add_option("--host", set_options->host.value, "郵件伺服器");
  set->add_option("--port", set_options->port.value, "連接埠");
  set->add_option("--security", set_options->security.value,
                  "加密方式：starttls 或 tls（憑證一律驗證；不提供未加密連線）");
  set->add_option("--user", set_options->user.value, "登入帳號（空白：不登入）");
  set->add_flag("--password", set_options->password,
                std::string("登入密碼，取自環境變數 ") + kPasswordVariable + " 或標準輸入的一行");
  set->add_flag("--clear-password", set_options->clear_password, "刪除已儲存的密碼");
  set->add_option("--from", set_options->from.value, "寄件者地址");
  set->add_option("--from-name", set_options->from_name.value, "寄件者名稱");
  set->add_option("--bank-name", set_options->bank_name.value, "通知主旨中的銀行名稱");
  set->add_option("--pause", set_options->pause.value, "兩封郵件之間的間隔（秒）");
  set->add_option("--ca-file", set_options->ca_file.value,
                  "信任的憑證機構檔（PEM；空白：系統的憑證）");
  set->callback([&ctx, set, set_options] {
    SetOptions& o = *set_options;
    // Presence comes from the parser's count for each name. For example, "--port 0" counts as
    // given and is then refused by CheckMailSettings, as the test expects.
    for (auto [name, given] :
         {std::pair{"--host", &o.host.given}, std::pair{"--security", &o.security.given},
          std::pair{"--user", &o.user.given}, std::pair{"--from", &o.from.given},
          std::pair{"--from-name", &o.from_name.given},
          std::pair{"--bank-name", &o.bank_name.given}, std::pair{"--ca-file", &o.ca_file.given},
          std::pair{"--port", &o.port.given}, std::pair{"--pause", &o.pause.given}}) {
      *given = set->count(name) > 0;
    }
    // The options are captured by shared_ptr, so RunSet sees the values and the given flags set
    // just above.
    ctx.action = [&ctx, set_options] { return RunSet(ctx, *set_options); };
  });

  CLI::App* test = mail->add_subcommand("test", "檢查郵件伺服器是否回應（加密與登入）");
  test->callback([&ctx] { ctx.action = [&ctx] { return RunTest(ctx); }; });
}

// Adds "notify" under the debit command that is passed in, not under "mail".
void RegisterNoticeCommand(CLI::App& debit, Context& ctx) {
  auto options = std::make_shared<NotifyOptions>();
  CLI::App* notify =
      debit.add_subcommand("notify", "寄送扣款通知 E-mail 給查詢列出的每位客戶，印出每位的結果");
  notify->add_option("--from", options->from, "扣帳日起（民國 yyymmdd 或 yyy/mm/dd）");
  notify->add_option("--to", options->to, "扣帳日迄");
  notify->add_option("--copy-date", options->copy_date, "拷貝日期（依拷貝批號查詢）");
  notify->add_option("--batch", options->batch, "拷貝批號 YYYYMMDDNN");
  notify->add_option("--group", options->group, "群組代碼");
  notify->add_option("--customer", options->customer, "用戶編號");
  notify->add_option("--status", options->status,
                     "狀態：waiting,sent,succeeded,failed 的組合（預設 waiting）");
  notify->add_flag("--resend", options->resend, "已寄過通知的客戶也再寄一次");
  notify->callback([&ctx, options] {
    ctx.action = [&ctx, options] {
      // WithCompany logs in with the company and passes the login to RunNotify.
      return WithCompany(ctx,
                         [&](const CliLogin& login) { return RunNotify(ctx, login, *options); });
    };
  });
}

}  // namespace duvo::cli
