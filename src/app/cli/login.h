// Logging in from the command line: the same checks as the login window, the password from the
// environment or a prompt without echo.
#ifndef DUVO_APP_CLI_LOGIN_H_
#define DUVO_APP_CLI_LOGIN_H_

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/clock.h"
#include "access/login.h"
#include "access/menu.h"
#include "setup/startup.h"

namespace duvo::cli {

// Reads a secret: from the environment variable when set, else from the terminal without echo.
std::optional<std::string> ReadSecret(const char* variable, const std::string& prompt);

struct CliLogin {
  std::string user_id;
  ServiceKind service = ServiceKind::kNone;
  bool change_required = false;
  std::string password;  // the password typed to log in (kept for the password change)
};

// Starts up the installation and logs the user in; with `company` (or the only / last company of
// the user) the company database is opened. Writes the refusal to `err` and returns nullopt.
// A default or expired password is refused unless `allow_change_required`. Without
// `company_database_needed`, a company database that does not open is only reported: the company
// stays chosen (its rights apply) without a connection, as a restore of that very database needs.
std::optional<CliLogin> LogIn(Session& session, const std::filesystem::path& home,
                              const std::string& user, const std::string& company,
                              bool allow_change_required, const Clock& clock, std::ostream& err,
                              bool company_database_needed = true);

// Checks the right of a menu item for the logged-in user and company; false with a message.
bool Require(Session& session, const CliLogin& login, const char* item, std::ostream& err);

}  // namespace duvo::cli

#endif  // DUVO_APP_CLI_LOGIN_H_
