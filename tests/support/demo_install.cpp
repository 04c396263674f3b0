#include "support/demo_install.h"

#include <stdexcept>

#include "core/db/sqlite_connection.h"
#include "demo/demo_data.h"
#include "setup/installation.h"

namespace duvo::testing {

DemoInstall::DemoInstall(const std::string& admin_password) {
  InstallOptions options;
  options.admin_password = admin_password;
  options.demo = DemoCompany();
  const InstallResult result = CreateInstallation(dir.path(), options, clock);
  if (!result.ok) throw std::runtime_error(result.message);
  pub = db::OpenSqlite(dir / "Public.db", {});
  data = db::OpenSqlite(dir / "Data01.db", {});
}

}  // namespace duvo::testing
