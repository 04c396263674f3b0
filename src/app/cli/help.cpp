/*
 * Builds the program's help text and its man(7) page from the CLI11 command tree itself, not from
 * hand-written copies. `AllCommands` walks the tree once per call into `CommandDoc` records in
 * definition order, taking each command's options through `Options` and its example from
 * `CommandExamples`. `PlainText`, `CommandOverview` and `ManPage` render those records; `Roff`
 * escapes every piece of text the page takes from them. `RegisterHelpCommand` adds the `help`
 * command, which only sets `ctx.action`, so the text is produced after parsing when that action is
 * run.
 */
#include "app/cli/help.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <ostream>
#include <sstream>

#include "core/app_state.h"

namespace duvo::cli {
namespace {

// The same sentence ends both the plain help of each command and the man page's EXIT STATUS
// section, and it matches the 0/1 codes the help action returns.
constexpr char kExitCodes[] =
    "0 完成；1 拒絕或查無（原因寫在標準錯誤）；2 未預期的錯誤（訊息寫在標準錯誤）。";

// One option as shown to the reader; `names` is already formatted, so renderers print it as is.
struct OptionDoc {
  std::string names;  // "--out FILE" or "FILE" for a positional
  std::string description;
  bool required = false;
};

// `path` is the space-joined chain of command names below the root, which is also the key into
// `CommandExamples`; `example` stays empty when that map has no entry.
struct CommandDoc {
  std::string path;
  std::string description;
  std::vector<OptionDoc> options;
  std::vector<std::string> subcommands;  // names of its own commands, if it has any
  bool runs = true;  // does work of its own (a group that needs one of its commands does not)
  std::string example;
};

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

// The help option can be reported under a single name or as the combined "-h,--help", so all three
// forms are checked.
bool IsHelpOption(const CLI::Option* option) {
  return option->get_name() == "--help" || option->get_name() == "-h" ||
         option->get_name(false, true) == "-h,--help";
}

// Lists the options of one command in the order CLI11 returns them, leaving out help and
// `--version` because every command has them.
std::vector<OptionDoc> Options(const CLI::App& app) {
  std::vector<OptionDoc> docs;
  for (const CLI::Option* option : app.get_options()) {
    if (IsHelpOption(option) || option->get_name() == "--version") continue;
    OptionDoc doc;
    std::string type = option->get_type_name();
    // A flag has a type name too; clearing it keeps "--man" from being printed as "--man TEXT".
    if (option->get_items_expected_max() == 0) type.clear();  // a flag takes no value
    // Named options show all their names plus the value type, for example "--pay-date TEXT"; a
    // positional shows only its name, upper-cased, so "command" becomes "COMMAND".
    if (option->nonpositional()) {
      doc.names = option->get_name(false, true);
      if (!type.empty()) doc.names += " " + type;
    } else {
      doc.names = option->get_name(true, false);
      for (char& c : doc.names) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    doc.description = option->get_description();
    doc.required = option->get_required();
    docs.push_back(std::move(doc));
  }
  return docs;
}

// Keeps only subcommands with a non-empty name, so nameless entries in CLI11's list never become
// commands in the help.
std::vector<const CLI::App*> Subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

// Depth-first and in definition order, so each group comes right before its own commands, for
// example "debit" and then "debit copy", "debit query" and so on.
void Walk(const CLI::App& app, const std::string& path, std::vector<CommandDoc>& docs) {
  for (const CLI::App* sub : Subcommands(app)) {
    const std::string sub_path = path.empty() ? sub->get_name() : path + " " + sub->get_name();
    CommandDoc doc;
    doc.path = sub_path;
    doc.description = sub->get_description();
    doc.options = Options(*sub);
    for (const CLI::App* child : Subcommands(*sub)) doc.subcommands.push_back(child->get_name());
    // A group runs on its own only when its commands are optional; a group that requires one of
    // them only points to them.
    doc.runs = doc.subcommands.empty() || sub->get_require_subcommand_min() == 0;
    // The map is built once, so looking it up for every command costs no rebuild.
    auto example = CommandExamples().find(sub_path);
    if (example != CommandExamples().end()) doc.example = example->second;
    docs.push_back(std::move(doc));
    Walk(*sub, sub_path, docs);
  }
}

std::vector<CommandDoc> AllCommands(const CLI::App& root) {
  std::vector<CommandDoc> docs;
  Walk(root, "", docs);
  return docs;
}

// Required options appear bare and optional ones in brackets: a required "--pay-date TEXT" and an
// optional "--out TEXT" give "duvo-cli [全域選項] debit upload --pay-date TEXT [--out TEXT]".
std::string Usage(const CommandDoc& doc) {
  std::string usage = "duvo-cli [全域選項] " + doc.path;
  // A group that needs a command lists its command names as alternatives, for example "
  // {copy|query} …", and none of its own options.
  if (!doc.runs) return usage + " {" + Join(doc.subcommands, "|") + "} …";
  for (const OptionDoc& option : doc.options) {
    usage += " " + (option.required ? option.names : "[" + option.names + "]");
  }
  return usage;
}

// Sections without content (options, commands, example) are left out; the usage line, description
// and exit codes are always there.
std::string PlainText(const CommandDoc& doc) {
  std::ostringstream out;
  out << Usage(doc) << "\n\n  " << doc.description << "\n";
  if (!doc.options.empty()) {
    out << "\n選項：\n";
    for (const OptionDoc& option : doc.options) {
      out << "  " << option.names << (option.required ? "（必要）" : "") << "\n      "
          << option.description << "\n";
    }
  }
  if (!doc.subcommands.empty()) {
    out << "\n命令：" << Join(doc.subcommands, "、") << "（duvo-cli help " << doc.path
        << " 命令名稱）\n";
  }
  if (!doc.example.empty()) out << "\n範例：\n  " << doc.example << "\n";
  // Printed for every command, groups included.
  out << "\n結束代碼：" << kExitCodes << "\n";
  return out.str();
}

// man(7) treats a leading "." or "'" as a request and "\" as an escape.
// Chinese text has no spaces, so a break point (\:) follows each punctuation mark where a line
// may end.
std::string Roff(const std::string& text) {
  // Full-width punctuation after which a Chinese line may be broken; each is several UTF-8 bytes,
  // so it is matched as a whole string.
  static const char* const kMarks[] = {"，", "。", "、", "；", "）"};
  std::string out;
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const char* mark = nullptr;
    for (const char* m : kMarks) {
      // When fewer bytes than the mark remain, compare sees a shorter substring and reports no
      // match, so the check never reads past the end.
      if (text.compare(i, std::char_traits<char>::length(m), m) == 0) mark = m;
    }
    if (mark != nullptr) {
      // `\:` is a zero-width break point: it adds no visible space but lets roff end the line
      // here.
      out += std::string(mark) + "\\:";
      i += std::char_traits<char>::length(mark);
      line_start = false;
      continue;
    }
    // Only a newline makes the next byte a line start; a punctuation mark clears it above.
    const char c = text[i++];
    if (c == '\\') {
      // `\e` prints a literal backslash, so a backslash in a description cannot start a roff
      // escape.
      out += "\\e";
    } else if (c == '-') {
      // `\-` keeps option dashes as real hyphen-minus characters; the test looks for ".SS " with
      // the path escaped the same way.
      out += "\\-";
    } else if (line_start && (c == '.' || c == '\'')) {
      out += "\\&";
      out += c;
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

}  // namespace

// One runnable command line per command path; the test requires an entry for each runnable command
// and no entry for anything else, so keys must equal the paths `Walk` builds.
const std::map<std::string, std::string>& CommandExamples() {
  static const std::map<std::string, std::string> examples = {
      {"info",
       "duvo-cli --home /srv/duvo info"},
      {"init",
       "DUVO_PASSWORD=Adm1nPass DUVO_DB_PASSWORD=db-key duvo-cli --home /srv/duvo init --file-group clerks"},
      {"migrate-to-server",
       "duvo-cli --home /srv/duvo migrate-to-server 'postgresql://duvo@dbhost:5432/duvo?sslmode=verify-full'"},
      {"whoami",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 whoami"},
      {"passwd",
       "DUVO_NEW_PASSWORD=N3wPass duvo-cli --home /srv/duvo --user ADMIN passwd"},
      {"service-login",
       "DUVO_SERVICE_PASSWORD=Serv1ce duvo-cli --home /srv/duvo --user ADMIN service-login --kind branch --id BRSVC"},
      {"report",
       "duvo-cli --home /srv/duvo --user ADMIN report users --pdf /tmp/users.pdf"},
      {"banks import",
       "duvo-cli --home /srv/duvo --user ADMIN banks import bank.txt DUVOBANKID.txt"},
      {"holidays import",
       "duvo-cli --home /srv/duvo --user ADMIN holidays import Holiday.txt"},
      {"message-codes import",
       "duvo-cli --home /srv/duvo --user ADMIN message-codes import duvoSysErrCode.txt"},
      {"debit copy",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit copy --copy-date 1151211 --batch 2026121101 --failed-only --pay-date 1151228"},
      {"debit query",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit query --from 1151201 --to 1151231 --status failed"},
      {"debit notify",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit notify --copy-date 1151211 --batch 2026121101 --status failed"},
      {"debit upload",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit upload --pay-date 1151214 --groups G01:G02"},
      {"debit remake",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit remake --copy-date 1151211 --batch 2026121101 --out /tmp/ACMPAY.txt"},
      {"debit import-result",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit import-result ACMPAY2026121101.txt --apply-rules"},
      {"debit list",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit list --pay-date 1151214"},
      {"debit import-ach",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit import-ach ACH.TXT --group G01 --pay-date 1151214 --due-date 1151231 --on-duplicate skip"},
      {"auth import-result",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 auth import-result FSCDF_R.TXT"},
      {"auth send",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 auth send --transfer-date 1151214 --groups G01:G01 --new"},
      {"auth remake",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 auth remake --copy-date 1151211 --batch 2026121101"},
      {"auth members",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 auth members --group G01 --status unverified"},
      {"auth requests",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 auth requests --copy-date 1151211 --batch 2026121101"},
      {"auth history",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 auth history --group G01 --customer A0100001"},
      {"auth import-ach",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 auth import-ach ACHAUTH.TXT --group G01 --on-duplicate skip"},
      {"mail show",
       "duvo-cli --home /srv/duvo --user ADMIN mail show"},
      {"mail set",
       "duvo-cli --home /srv/duvo --user ADMIN mail set --host smtp.example.com --port 587 --security starttls --from billing@example.com"},
      {"mail test",
       "duvo-cli --home /srv/duvo --user ADMIN mail test"},
      {"customers import",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 customers import CUSTOMERS.TXT --order id --on-duplicate skip"},
      {"customers labels",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 customers labels --pdf /tmp/labels.pdf --customers A0100001:A0100050"},
      {"customers registered-mail",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 customers registered-mail --pdf /tmp/registered.pdf --start 12"},
      {"formats show",
       "duvo-cli --home /srv/duvo --user ADMIN formats show CTDefIn"},
      {"formats set",
       "duvo-cli --home /srv/duvo --user ADMIN formats set CTDefIn customers-layout.json"},
      {"debit import",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit import DEBITS.TXT --group G01 --pay-date 1151214 --due-date 1151221 --on-duplicate skip"},
      {"debit export",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 debit export --out /tmp/DEBITS.TXT --pay-date 1151214 --group G01"},
      {"backup",
       "duvo-cli --home /srv/duvo --user ADMIN backup --to /media/backup --only 00,01"},
      {"backup verify",
       "duvo-cli --home /srv/duvo --user ADMIN backup verify /media/backup --date 20261213"},
      {"restore",
       "duvo-cli --home /srv/duvo --user ADMIN restore --from /media/backup --date 20261213 --only 01"},
      {"db-password",
       "DUVO_NEW_DB_PASSWORD=new-db-key duvo-cli --home /srv/duvo --user ADMIN db-password"},
      {"compact",
       "duvo-cli --home /srv/duvo --user ADMIN compact"},
      {"rules list",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 rules list"},
      {"rules set",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 rules set rules.json"},
      {"files list",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 files list --kind debit-upload --from 1151201 --to 1151231"},
      {"files verify",
       "duvo-cli --home /srv/duvo --user ADMIN --company 01 files verify /srv/out/ACMPAY2026121401.txt"},
      {"help",
       "duvo-cli help debit upload"},
  };
  return examples;
}

// Despite the name, this returns every command that runs on its own: leaves, and also groups whose
// commands are optional.
std::vector<std::string> LeafCommands(const CLI::App& root) {
  std::vector<std::string> leaves;
  for (const CommandDoc& doc : AllCommands(root)) {
    if (doc.runs) leaves.push_back(doc.path);
  }
  return leaves;
}

// Searches the documents linearly by joined path; an empty `path` joins to "", which no command
// has, so the result is empty, the same as for an unknown command.
std::string CommandHelp(const CLI::App& root, const std::vector<std::string>& path) {
  const std::string wanted = Join(path, " ");
  for (const CommandDoc& doc : AllCommands(root)) {
    if (doc.path == wanted) return PlainText(doc);
  }
  return {};
}

// Groups that only point to their commands are skipped; their commands appear with their full
// paths.
std::string CommandOverview(const CLI::App& root) {
  std::ostringstream out;
  out << "duvo-cli [--home DIR] [--user ID] [--company CO] 命令 [選項]\n\n命令：\n";
  for (const CommandDoc& doc : AllCommands(root)) {
    if (!doc.runs) continue;
    out << "  " << doc.path << "\n      " << doc.description << "\n";
  }
  out << "\n每個命令的說明：duvo-cli help 命令（例如 duvo-cli help debit upload）。\n";
  return out.str();
}

// Text from the command definitions and the fixed Chinese prose go through `Roff`; the requests
// written here directly are the only unescaped markup.
std::string ManPage(const CLI::App& root) {
  std::ostringstream out;
  // The date field of .TH is left empty and the version comes from `ProgramVersion()`, so the page
  // differs only when the program's version does.
  out << ".\\\" Made by duvo-cli help --man from the program's own command definitions.\n"
      << ".TH DUVO-CLI 1 \"\" \"duvo-cli " << ProgramVersion() << "\" \"DUVO\"\n"
      // Chinese lines stretched to both margins would gape: keep them ragged.
      << ".ad l\n"
      << ".SH NAME\nduvo-cli \\- 全國性繳費(稅)業務 委託單位作業（命令列）\n"
      << ".SH SYNOPSIS\n.B duvo-cli\n[\\fB\\-\\-home\\fR \\fIDIR\\fR] [\\fB\\-\\-user\\fR \\fIID\\fR] "
         "[\\fB\\-\\-company\\fR \\fICO\\fR] \\fI命令\\fR [\\fI選項\\fR]\n"
      << ".SH DESCRIPTION\n"
      << Roff("duvo-cli 提供桌面程式 duvo 的作業給批次程式與排程使用：安裝資料、使用者、"
              "基本資料、扣款資料的上傳與回饋、委託授權、郵件通知與報表。"
              "結果以 JSON 寫在標準輸出，拒絕與錯誤的訊息寫在標準錯誤。"
              "需要使用者資料的命令先登入，密碼取自環境變數 DUVO_PASSWORD，未提供時於終端機詢問（不回顯）。"
              "日期為民國日期 yyymmdd 或 yyy/mm/dd。")
      << "\n.SH GLOBAL OPTIONS\n";
  // The root's own options are the global ones, listed before any command.
  for (const OptionDoc& option : Options(root)) {
    out << ".TP\n.B " << Roff(option.names) << "\n" << Roff(option.description) << "\n";
  }
  out << ".SH COMMANDS\n";
  for (const CommandDoc& doc : AllCommands(root)) {
    out << ".SS " << Roff(doc.path) << "\n" << Roff(doc.description) << "\n";
    if (!doc.subcommands.empty()) {
      out << ".PP\n" << Roff("命令：" + Join(doc.subcommands, "、") + "。") << "\n";
    }
    // Groups that need a command get their heading, description and command list but no usage or
    // options.
    if (!doc.runs) continue;
    out << ".PP\n.B " << Roff(Usage(doc)) << "\n";
    for (const OptionDoc& option : doc.options) {
      out << ".TP\n.B " << Roff(option.names) << "\n"
          << Roff(option.description + (option.required ? "（必要）" : "")) << "\n";
    }
    if (!doc.example.empty()) {
      // `.nf` keeps the example on one unfilled line, so it can be copied as a single command.
      out << ".PP\n範例：\n.RS\n.nf\n" << Roff(doc.example) << "\n.fi\n.RE\n";
    }
  }
  out << ".SH ENVIRONMENT\n"
      << ".TP\n.B DUVO_HOME\n" << Roff("未指定 --home 時的安裝資料夾。") << "\n"
      << ".TP\n.B DUVO_PASSWORD\n" << Roff("登入使用者（或 init 的管理者）的密碼。") << "\n"
      << ".TP\n.B DUVO_NEW_PASSWORD\n" << Roff("passwd 的新密碼。") << "\n"
      << ".TP\n.B DUVO_DB_PASSWORD\n" << Roff("init 時設定的資料庫密碼。") << "\n"
      << ".TP\n.B DUVO_SERVICE_PASSWORD\n" << Roff("service-login 的服務密碼。") << "\n"
      << ".SH EXIT STATUS\n" << Roff(kExitCodes) << "\n"
      << ".SH SEE ALSO\n.BR duvo (1)\n";
  return out.str();
}

// Registers `help [COMMAND...] [--man]`; `--man` takes precedence over a command path, and no path
// gives the overview.
void RegisterHelpCommand(CLI::App& app, Context& ctx) {
  CLI::App* help = app.add_subcommand("help", "顯示命令的說明（--man：整份 man 格式說明）");
  // CLI11 writes the parsed values through references to `*path` and `*man`; the shared pointers
  // keep that storage alive after this function returns and share it with the lambdas.
  auto path = std::make_shared<std::vector<std::string>>();
  auto man = std::make_shared<bool>(false);
  help->add_option("command", *path, "命令名稱（例如 debit upload）");
  help->add_flag("--man", *man, "輸出 duvo-cli(1) 的 man 格式全文");
  // `app` and `ctx` are captured by reference, so both must outlive the action that is run later.
  help->callback([&app, &ctx, path, man] {
    // Parsing only stores the action; running it is left to the caller after the whole line has
    // been parsed.
    ctx.action = [&app, &ctx, path, man]() -> int {
      if (*man) {
        ctx.out << ManPage(app);
        return 0;
      }
      if (path->empty()) {
        ctx.out << CommandOverview(app);
        return 0;
      }
      const std::string text = CommandHelp(app, *path);
      // An empty text means no command has that path; this reports it as a refusal, exit code 1.
      if (text.empty()) {
        ctx.err << "無此命令：" << Join(*path, " ") << "\n";
        return 1;
      }
      ctx.out << text;
      return 0;
    };
  });
}

}  // namespace duvo::cli
