#include "setup/server_settings.h"

#include <libpq-fe.h>

#include "shared/password_codec.h"
#include "shared/strings.h"

namespace duvo {
namespace {

std::string Value(const ConfigFile& config, const char* key) {
  IniRead read = config.Read(key);
  return read.ok ? read.value : std::string();
}

// The root certificate as a connection-string setting. The path is quoted the way libpq reads
// a quoted value (backslash before \ and '), so a quote in it cannot end the value and add
// settings of its own.
std::string RootCertSetting(const std::string& path) {
  std::string quoted = "sslrootcert='";
  for (const char c : path) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The root certificate path of a connection string RootCertSetting made (read back by libpq,
// which undoes the quoting); empty when it has none.
std::string RootCertOf(const std::string& conninfo) {
  if (conninfo.empty()) return "";
  std::string root;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);
  if (options == nullptr) return "";
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string(o->keyword) == "sslrootcert" && o->val != nullptr) root = o->val;
  }
  PQconninfoFree(options);
  return root;
}

// Where a connection string points, for a message: never its password.
std::string Described(const db::PgSettings& settings) {
  std::string text = "postgresql://";
  if (!settings.user.empty()) text += settings.user + "@";
  text += settings.host;
  if (!settings.port.empty()) text += ":" + settings.port;
  return text;
}

}  // namespace

std::optional<db::PgSettings> ReadServerSettings(const ConfigFile& config) {
  if (ToLowerAscii(Value(config, "SRVENGINE")) != kServerEngineValue) return std::nullopt;
  db::PgSettings settings;
  settings.host = Value(config, "SRVHOST");
  settings.port = Value(config, "SRVPORT");
  settings.database = Value(config, "SRVDBNAME");
  settings.user = Value(config, "SRVUSER");
  const std::string password = Value(config, "SRVPASSWORD");
  if (!password.empty()) settings.password = DecodePassword(password);
  settings.sslmode = Value(config, "SRVSSLMODE");
  const std::string root = Value(config, "SRVSSLROOTCERT");
  if (!root.empty()) settings.url = RootCertSetting(root);
  return settings;
}

bool ParseServerUrl(const std::string& url, db::PgSettings* settings, std::string* message) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    *message = "資料庫伺服器位址不合法：" + std::string(error ? error : url);
    if (error) PQfreemem(error);
    return false;
  }
  db::PgSettings parsed;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr || o->val[0] == '\0') continue;
    const std::string key = o->keyword;
    if (key == "host" || key == "hostaddr") {
      parsed.host = o->val;
    } else if (key == "port") {
      parsed.port = o->val;
    } else if (key == "dbname") {
      parsed.database = o->val;
    } else if (key == "user") {
      parsed.user = o->val;
    } else if (key == "password") {
      parsed.password = o->val;
    } else if (key == "sslmode") {
      parsed.sslmode = o->val;
    } else if (key == "sslrootcert") {
      parsed.url = RootCertSetting(o->val);
    }
  }
  PQconninfoFree(options);
  if (parsed.database.empty()) {
    *message = "資料庫伺服器位址未指定資料庫名稱：" + Described(parsed);
    return false;
  }
  *settings = parsed;
  return true;
}

std::vector<std::pair<std::string, std::string>> ServerConfigValues(const db::PgSettings& settings,
                                                                    const LocalDateTime& now) {
  std::string password;
  if (!settings.password.empty()) password = EncodePassword(settings.password, now).value_or("");
  const std::string root = RootCertOf(settings.url);
  return {{"SRVENGINE", kServerEngineValue}, {"SRVHOST", settings.host},
          {"SRVPORT", settings.port},         {"SRVDBNAME", settings.database},
          {"SRVUSER", settings.user},         {"SRVPASSWORD", password},
          {"SRVSSLMODE", settings.sslmode},   {"SRVSSLROOTCERT", root}};
}

void ApplyServerSettings(const std::filesystem::path& dir, const ConfigFile& config) {
  db::UseServerFor(dir, ReadServerSettings(config));
}

bool DatabasesOnServer(const std::filesystem::path& dir) {
  if (db::ServerFor(dir)) return true;
  const ConfigFile config(dir / kConfigFileName);
  return config.Exists() && ReadServerSettings(config).has_value();
}

std::string EngineName(const std::filesystem::path& dir) {
  return db::ServerFor(dir) ? "postgresql" : "sqlite";
}

}  // namespace duvo
