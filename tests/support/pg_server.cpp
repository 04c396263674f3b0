#include "support/pg_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace duvo::testing {
namespace {

// Runs one statement on the server's maintenance database.
void Admin(const std::string& sql) {
  const std::string url = PgServerUrl();
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("test server: " + message);
  }
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string message = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("test server: " + message);
}

// The URL of the server with another database in place of its path.
std::string UrlOfDatabase(const std::string& url, const std::string& database) {
  const std::size_t scheme = url.find("://");
  const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const std::size_t query = url.find('?');
  if (slash == std::string::npos) return url + "/" + database;
  return url.substr(0, slash + 1) + database +
         (query == std::string::npos ? std::string() : url.substr(query));
}

}  // namespace

std::string PgServerUrl() {
  const char* url = std::getenv("DUVO_TEST_PG_URL");
  return url ? url : "";
}

PgTestDatabase::PgTestDatabase() {
  static std::atomic<int> counter{0};
  name_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  Admin("CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
  settings_.url = UrlOfDatabase(PgServerUrl(), name_);
  // Tests that wait for a lock on purpose should not wait the clerk's fifteen seconds.
  settings_.lock_timeout_ms = 3000;
}

PgTestDatabase::~PgTestDatabase() {
  try {
    Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The server is gone at the end of the run anyway.
  }
}

EngineScope::EngineScope(db::Engine engine, const std::filesystem::path& dir) : dir_(dir) {
  if (engine != db::Engine::kPostgres) return;
  server_ = std::make_unique<PgTestDatabase>();
  db::UseServerFor(dir_, server_->settings());
}

EngineScope::~EngineScope() {
  if (server_) db::UseServerFor(dir_, std::nullopt);
}

std::string EngineName(db::Engine engine) {
  return engine == db::Engine::kPostgres ? "Postgres" : "Sqlite";
}

}  // namespace duvo::testing
