// A fresh demo installation for domain tests: company 01 with its customers, groups and waiting
// debits, opened directly (no login); the administrator's password needs no change. The clock is
// fixed at 2026-12-11 10:00.
#ifndef DUVO_TESTS_SUPPORT_DEMO_INSTALL_H_
#define DUVO_TESTS_SUPPORT_DEMO_INSTALL_H_

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/db/connection.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

namespace duvo::testing {

// On the server engine the shared and company databases are schemas of a fresh test database.
struct DemoInstall {
  explicit DemoInstall(const std::string& admin_password = "pw",
                       db::Engine engine = db::Engine::kSqlite);
  TempDir dir;
  FixedClock clock{Date{2026, 12, 11}, 10, 0};
  EngineScope engine_scope;
  std::unique_ptr<db::Connection> pub, data;
};

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_DEMO_INSTALL_H_
