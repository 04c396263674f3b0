/*
 * Logs a user in from the command line and checks their rights. `ReadSecret` takes a secret from
 * the environment, or else reads it from the controlling terminal with echo off. `LogIn` runs
 * start-up, reads the password, checks the login and the password-change rule, picks a company and
 * opens its database, writing any refusal to `err`. `Require` must come after a successful
 * `LogIn`, because it reads the public connection and the company that `LogIn` leaves in the
 * session.
 */
#include "app/cli/login.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "shared/config_file.h"
#include "shared/strings.h"

namespace duvo::cli {

std::optional<std::string> ReadSecret(const char* variable, const std::string& prompt) {
  // A variable that is set but empty still wins and gives an empty secret.
  if (const char* value = std::getenv(variable)) return std::string(value);
  // Opens the terminal directly, so the prompt works even when standard input and output are
  // redirected; without a controlling terminal there is no secret.
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return std::nullopt;
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  termios old_mode{};
  const int fd = fileno(tty);
  // Echo is changed only when the file really is a terminal; otherwise the line is read as it
  // comes.
  const bool is_terminal = tcgetattr(fd, &old_mode) == 0;
  if (is_terminal) {
    termios quiet = old_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string secret;
  int c;
  while ((c = std::fgetc(tty)) != EOF && c != '\n') secret.push_back(static_cast<char>(c));
  // Echo is restored before the newline is printed, because the Enter the user pressed was not
  // echoed.
  if (is_terminal) tcsetattr(fd, TCSAFLUSH, &old_mode);
  std::fputs("\n", tty);
  std::fclose(tty);
  // Drops a carriage return that a terminal sending CR LF leaves at the end.
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return secret;
}

std::optional<CliLogin> LogIn(Session& session, const std::filesystem::path& home,
                              const std::string& user, const std::string& company,
                              bool allow_change_required, const Clock& clock, std::ostream& err,
                              bool company_database_needed) {
  std::string message;
  std::vector<std::string> notices;
  if (StartUp(session, home, clock, &message, &notices) != 0) {
    err << message << "\n";
    return std::nullopt;
  }
  // Start-up notices are reported even when the login then goes on.
  for (const std::string& notice : notices) err << notice << "\n";
  if (Trim(user).empty()) {
    err << "請以 --user 指定使用者代碼。\n";
    return std::nullopt;
  }
  std::optional<std::string> password = ReadSecret("DUVO_PASSWORD", "密碼：");
  if (!password) {
    err << "請以環境變數 DUVO_PASSWORD 提供密碼，或在終端機上執行以輸入密碼。\n";
    return std::nullopt;
  }
  const LoginSettings settings = ReadLoginSettings(ConfigFile(home / kConfigFileName));
  const LoginCheck check = CheckLogin(*session.connectionPublic, settings, user, *password, clock);
  if (!check.accepted()) {
    err << check.refusal.message << "\n";
    return std::nullopt;
  }
  // A change of password is required when the login check returns any change mode.
  CliLogin login{check.user_id, check.service, check.change_mode.has_value(), *password};
  if (login.change_required && !allow_change_required) {
    err << kChangePasswordNotice << "（請先執行 duvo-cli --user " << check.user_id << " passwd）\n";
    return std::nullopt;
  }
  const bool service = check.service != ServiceKind::kNone;
  std::vector<CompanyChoice> companies =
      CompaniesOf(*session.connectionPublic, check.user_id, service);
  std::optional<CompanyChoice> chosen;
  const std::string wanted = Trim(company);
  // With `--company`, the company with that code is chosen; without it, the user's only company or
  // their last used one is chosen, and a later match replaces an earlier one.
  for (const CompanyChoice& c : companies) {
    if ((!wanted.empty() && c.COID == wanted) ||
        (wanted.empty() && (companies.size() == 1 || c.COID == check.last_company))) {
      chosen = c;
    }
  }
  if (!wanted.empty() && !chosen) {
    err << "此使用者無適用之公司：" << wanted << "\n";
    return std::nullopt;
  }
  // An administrator without any company (a new installation) works without one, to create
  // the first company; other users need a company.
  if (!service && companies.empty() && !check.is_admin) {
    err << "此使用者無適用之公司\n";
    return std::nullopt;
  }
  // When the database does not open and the command can work without it, the company stays in the
  // session so its rights apply, and the data connection is dropped.
  if (chosen) {
    if (!SelectCompany(session, *chosen, service, clock, &message)) {
      err << message << "\n";
      if (company_database_needed) return std::nullopt;
      session.state.CompanyID = chosen->COID;
      session.state.CompanyName = chosen->CONAME;
      session.connectionData.reset();
    }
  }
  session.state.UserID = check.user_id;
  session.state.IsAdmin = check.is_admin;
  return login;
}

// Rights are loaded for the session's company, which may be empty; an item that needs a company is
// refused before its right is checked.
bool Require(Session& session, const CliLogin& login, const char* item, std::ostream& err) {
  const MenuRights rights = LoadMenuRights(*session.connectionPublic, login.user_id,
                                           session.state.CompanyID, login.service);
  const MenuItemDef* def = FindMenuItem(item);
  if (def && def->company_required && session.state.CompanyID.empty()) {
    err << "請以 --company 指定公司代號。\n";
    return false;
  }
  // The user's rights are checked only after the company check has passed.
  if (!MayUse(rights, item)) {
    err << "使用者 " << login.user_id << " 無此作業權限。\n";
    return false;
  }
  return true;
}

}  // namespace duvo::cli
