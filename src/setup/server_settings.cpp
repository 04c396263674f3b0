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
  if (!root.empty()) settings.url = "sslrootcert='" + root + "'";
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
      parsed.url = "sslrootcert='" + std::string(o->val) + "'";
    }
  }
  PQconninfoFree(options);
  if (parsed.database.empty()) {
    *message = "資料庫伺服器位址未指定資料庫名稱：" + url;
    return false;
  }
  *settings = parsed;
  return true;
}

std::vector<std::pair<std::string, std::string>> ServerConfigValues(const db::PgSettings& settings,
                                                                    const LocalDateTime& now) {
  std::string password;
  if (!settings.password.empty()) password = EncodePassword(settings.password, now).value_or("");
  std::string root;
  const std::string marker = "sslrootcert='";
  if (settings.url.rfind(marker, 0) == 0) {
    root = settings.url.substr(marker.size(), settings.url.size() - marker.size() - 1);
  }
  return {{"SRVENGINE", kServerEngineValue}, {"SRVHOST", settings.host},
          {"SRVPORT", settings.port},         {"SRVDBNAME", settings.database},
          {"SRVUSER", settings.user},         {"SRVPASSWORD", password},
          {"SRVSSLMODE", settings.sslmode},   {"SRVSSLROOTCERT", root}};
}

void ApplyServerSettings(const std::filesystem::path& dir, const ConfigFile& config) {
  db::UseServerFor(dir, ReadServerSettings(config));
}

std::string EngineName(const std::filesystem::path& dir) {
  return db::ServerFor(dir) ? "postgresql" : "sqlite";
}

}  // namespace duvo
