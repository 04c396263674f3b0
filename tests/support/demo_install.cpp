/*
 * Builds a demo installation in a temporary folder and opens its public and company-01 databases
 * for direct use.
 */
#include "support/demo_install.h"

#include <stdexcept>

#include "core/db/migrations.h"
#include "demo/demo_data.h"
#include "setup/installation.h"

namespace duvo::testing {

DemoInstall::DemoInstall(const std::string& admin_password, db::Engine engine)
    : engine_scope(engine, dir.path()) {
  InstallOptions options;
  options.admin_password = admin_password;
  options.demo = DemoCompany();
  const InstallResult result = CreateInstallation(dir.path(), options, clock);
  if (!result.ok) throw std::runtime_error(result.message);
  // The databases open only after the installation exists; migrations take the fixed clock's date.
  const db::MigrationContext context{clock.TodayAD()};
  pub = db::OpenDatabase(db::DbKind::kPublic, dir / "Public.db", "", context);
  data = db::OpenDatabase(db::DbKind::kData, dir / "Data01.db", "", context);
}

}  // namespace duvo::testing
