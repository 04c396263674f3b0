// The open databases and the state of one running program, and how its user logged in. Both
// programs hold one Session; the domain functions take the connections they need from it.
#ifndef DUVO_CORE_SESSION_H_
#define DUVO_CORE_SESSION_H_

#include <memory>
#include <string>

#include "core/app_state.h"
#include "core/db/connection.h"

namespace duvo {

struct Session {
  AppState state;
  std::unique_ptr<db::Connection> connectionPublic;
  std::unique_ptr<db::Connection> connectionData;
  std::unique_ptr<db::Connection> connectionWork;
  // The decoded database password; needed to open company databases. Never log or show it.
  std::string db_key;
};

// The installation's settings that logins depend on, read from the configuration file. The two
// service logins (a branch and a head-office ID, each with a password hash) are off while unset.
struct LoginSettings {
  std::string default_password = "582716";
  std::string branch_service_id;
  std::string branch_service_hash;
  std::string office_service_id;
  std::string office_service_hash;
};

// Which of the bank's service logins (if any) the session runs under.
enum class ServiceKind { kNone, kBranch, kOffice };

}  // namespace duvo

#endif  // DUVO_CORE_SESSION_H_
