// The tests' throw-away PostgreSQL server (started by tests/support/pg_server.sh, its URL in
// DUVO_TEST_PG_URL) and the engines a storage test runs against.
#ifndef DUVO_TESTS_SUPPORT_PG_SERVER_H_
#define DUVO_TESTS_SUPPORT_PG_SERVER_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/db/connection.h"
#include "core/db/pg_connection.h"

namespace duvo::testing {

// The server's URL; empty when the tests run without one (its tests are then skipped).
std::string PgServerUrl();

// A database of its own on the test server for one test, dropped at the end, so tests running
// in parallel never see each other's schemas.
class PgTestDatabase {
 public:
  PgTestDatabase();
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;
  const db::PgSettings& settings() const { return settings_; }
  // A libpq URI for the database (for duvo-cli --server).
  const std::string& url() const { return settings_.url; }

 private:
  std::string name_;
  db::PgSettings settings_;
};

// Runs a test's installation on one engine: for the server, the shared and company databases of
// the folder go to a fresh test database for as long as the scope lives.
class EngineScope {
 public:
  EngineScope(db::Engine engine, const std::filesystem::path& dir);
  ~EngineScope();
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;
  const PgTestDatabase* server() const { return server_.get(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<PgTestDatabase> server_;
};

// The name of an engine for parameterised test names.
std::string EngineName(db::Engine engine);

}  // namespace duvo::testing

// Skips a server test when no server was started for the tests.
#define DUVO_SKIP_WITHOUT_SERVER(engine)                                                  \
  do {                                                                                    \
    if ((engine) == ::duvo::db::Engine::kPostgres && ::duvo::testing::PgServerUrl().empty()) \
      GTEST_SKIP() << "DUVO_TEST_PG_URL is not set: no PostgreSQL server for this test";  \
  } while (0)

#endif  // DUVO_TESTS_SUPPORT_PG_SERVER_H_
