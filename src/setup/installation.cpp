/*
 * Creates a new installation folder: the folders, the shared database seeded with password rules,
 * phrases, exchange-format catalogues and the administrator, the company template, the work
 * database, an optional demo company and the configuration file. CreateInstallation runs every
 * refusal check before touching the disk, then builds everything in a fixed order while two undo
 * guards record what it made. CreatedFiles deletes the recorded files and folders, and ServerUndo
 * drops the recorded server schemas. Both guards undo only when the call returns before its final
 * Keep/keep step, so a failed or refused call leaves nothing of its own behind.
 */
#include "setup/installation.h"

#include <system_error>
#include <vector>

#include "core/app_state.h"
#include "core/checks.h"
#include "core/db/migrations.h"
#include "core/password_hash.h"
#include "setup/server_settings.h"
#include "shared/config_file.h"
#include "shared/password_codec.h"
#include "shared/private_file.h"

namespace duvo {
namespace {

// One row of a catalogue, written by SeedCatalogue as TFFldNameWK, TFFldNameMsg, TFNUM, TFDATATYPE
// and TFEmptyFg in that order.
struct CatalogueField {
  const char* field;
  const char* caption;
  int length;
  const char* type;
  bool required;
};

// The system fields each exchange-format kind can bind: a column of the consumer's scratch
// table, its caption, its length, its type token and whether an import needs it.
const std::vector<CatalogueField>& CustomerCatalogue() {
  // A function-local static, built once on first use; the 29 entries become TFPKEY 1 to 29 under
  // the kind "CTDef".
  static const std::vector<CatalogueField> fields = {
      {"WKCTGRP", "類別", 3, "Char", false},          {"WKCTGRPNAME", "類別名稱", 20, "Char", false},
      {"WKCTID", "用戶編號", 20, "Char", true},       {"WKCTNAME", "客戶名稱", 80, "Char", false},
      {"WKCTIDNO", "統編/身分字號", 12, "Char", true}, {"WKBANKID1", "轉出行總行碼", 3, "BKID", true},
      {"WKBANKID2", "轉出行分行碼", 4, "BRID", true},  {"WKACNO", "轉出帳號", 16, "Char", true},
      {"WKRMNAME", "轉出戶名", 80, "Char", false},     {"WKREMARK", "備註", 80, "Char", false},
      {"WKATNO", "電話區碼", 4, "Char", false},        {"WKTEL", "聯絡電話", 15, "Char", false},
      {"WKAFNO", "傳真區碼", 4, "Char", false},        {"WKFAX", "傳真電話", 15, "Char", false},
      {"WKADDRNOM", "區碼", 5, "Char", false},         {"WKADDRMAIL", "帳戶地址", 80, "Char", false},
      {"WKOWNER", "負責人", 40, "Char", false},        {"WKCONTACT1", "聯絡人1", 40, "Char", false},
      {"WKTITLEC1", "聯絡人1職稱", 16, "Char", false}, {"WKATNO1", "聯絡人1區碼", 4, "Char", false},
      {"WKTEL1", "聯絡人1電話", 15, "Char", false},    {"WKMAIL1", "聯絡人1 Mail", 50, "Char", false},
      {"WKMOBILE1", "聯絡人1手機", 10, "Char", false}, {"WKCONTACT2", "聯絡人2", 40, "Char", false},
      {"WKTITLEC2", "聯絡人2職稱", 16, "Char", false}, {"WKATNO2", "聯絡人2區碼", 4, "Char", false},
      {"WKTEL2", "聯絡人2電話", 15, "Char", false},    {"WKMAIL2", "聯絡人2 Mail", 50, "Char", false},
      {"WKMOBILE2", "聯絡人2手機", 10, "Char", false},
  };
  return fields;
}

// The 17 fields of the kind "NRDef", numbered by SeedCatalogue in this order.
const std::vector<CatalogueField>& DebitCatalogue() {
  static const std::vector<CatalogueField> fields = {
      {"WKOTHERNO", "用戶編號", 20, "Char", true},
      {"WKOTHERNAME", "客戶名稱", 50, "Char", false},
      {"WKBKIDOUT", "轉出銀行代碼", 3, "BKID", true},
      {"WKBRIDOUT", "轉出銀行分行碼", 4, "BRID", true},
      {"WKBKACTOUT", "轉出帳號", 16, "Char", true},
      {"WKBKACTNAMEOUT", "轉出戶名", 14, "Char", false},
      {"WKOTHERSNID", "身分證/統一編號", 10, "Char", true},
      {"WKCASH", "金額", 10, "Amt", true},
      {"WKPAYDATE", "指定扣帳日", 8, "DATE", true},
      {"WKDUEDATE", "繳款期限", 8, "DATE", true},
      {"WKCROSSNO", "銷帳編號", 16, "Char", false},
      {"WKREMARK", "備註", 80, "Char", false},
      {"WKPAYTYPE", "繳費類別", 5, "Char", false},
      {"WKPAYCODE", "費用代號", 4, "Char", false},
      {"WKBKIDIN", "轉入銀行代碼", 3, "BKID", false},
      {"WKBRIDIN", "轉入銀行分行碼", 4, "BRID", false},
      {"WKBKACTIN", "轉入帳號", 16, "Char", false},
  };
  return fields;
}

// The 16 fields of the kind "RRDef"; WKCASH and WKBKIDOUT here have other lengths than in the
// debit catalogue because each kind keeps its own rows.
const std::vector<CatalogueField>& ResultCatalogue() {
  static const std::vector<CatalogueField> fields = {
      {"WKTRNNO", "委託單位交易序號", 16, "Char", true},
      {"WKCASH", "金額", 11, "Amt", true},
      {"WKBKIDOUT", "轉出銀行", 7, "BKID", false},
      {"WKBKACTOUT", "轉出帳號", 16, "Char", false},
      {"WKBKACTIN", "轉入帳號", 16, "Char", false},
      {"WKPAYTYPE", "繳費類別", 5, "Char", false},
      {"WKPAYCODE", "費用代號", 4, "Char", true},
      {"WKCROSSNO", "銷帳編號", 16, "Char", false},
      {"WKOTHERSNID", "委繳戶統編", 10, "Char", false},
      {"WKPAYDATE", "扣帳日", 8, "DATE", false},
      {"WKDUEDATE", "繳款期限", 8, "DATE", false},
      {"WKRSPAYDATE", "實際扣帳營業日", 8, "DATE", false},
      {"WKSTAT", "資料狀態", 2, "Char", true},
      {"WKRSCODE", "回應代碼", 4, "Char", false},
      {"WKBKTRNNO", "銀行交易序號", 10, "Char", false},
      {"WKFEE1", "手續費", 4, "Char", false},
  };
  return fields;
}

// Numbers the fields of one kind from 1 in vector order, so reordering a catalogue changes every
// later TFPKEY. For example, WKCTID is the third customer field and gets 3.
void SeedCatalogue(db::Connection& pub, const char* kind, const std::vector<CatalogueField>& fields) {
  int order = 1;
  for (const CatalogueField& f : fields) {
    pub.Execute(
        "INSERT INTO TnsFmt (TFType, TFPKEY, TFFldNameWK, TFFldNameMsg, TFNUM, TFDATATYPE, "
        "TFEmptyFg) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {kind, order++, f.field, f.caption, f.length, f.type, f.required});
  }
}

// Writes 15 PHRASE rows: 8 under type "14", 4 under "15" and 3 under "16".
void SeedPhrases(db::Connection& pub) {
  struct Phrase {
    const char* type;
    const char* code;
    const char* text;
  };
  // Date formats (codes 0-7), separators and text qualifiers, in the order the exchange-format
  // windows rely on.
  static const Phrase kPhrases[] = {
      {"14", "0", "YYMMDD (西元年2碼)"},     {"14", "1", "YYYYMMDD (西元年4碼)"},
      {"14", "2", "YYMMDD (民國年2碼)"},     {"14", "3", "YYYMMDD (民國年3碼)"},
      {"14", "4", "0YYYMMDD (民國年4碼)"},   {"14", "5", "MMDDYYYY (西元年4碼)"},
      {"14", "6", "MMDDYY (西元年2碼)"},     {"14", "7", "DDMMYY (西元年2碼)"},
      {"15", "0", "{,} 逗點"},               {"15", "1", "{;} 分號"},
      {"15", "2", "{ } 空白"},               {"15", "3", "Tab鍵"},
      {"16", "0", "{\"}  雙引號"},           {"16", "1", "{' } 單引號"},
      {"16", "2", "無"},
  };
  // Rows are inserted without any existence check, so this runs only once, on a fresh shared
  // database inside SeedPublic's transaction.
  for (const Phrase& p : kPhrases) {
    pub.Execute("INSERT INTO PHRASE (PHTYPE, PHCODE, PHMSG) VALUES (?, ?, ?)",
                {p.type, p.code, p.text});
  }
}

void SeedPublic(db::Connection& pub, const InstallOptions& options, const Clock& clock) {
  // Every insert below is committed together at 150; an exception before that skips the commit and
  // propagates to CreateInstallation.
  db::Transaction tx(pub, db::TxMode::kImmediate);
  // A single password-rules row; the tests read these literals back (length 4, 90 days with its
  // check on, 5 errors, PWEQUAL off).
  pub.Execute(
      "INSERT INTO URPassword (PWLENGTH, PWDAYCHK, PWDAY, PWERRORCHK, PWERROR, PWEQUAL, PWUPPLOW) "
      "VALUES (4, 1, 90, 1, 5, 0, 0)");
  // A single XMLDef row with empty contact fields and three fixed memo lines.
  pub.Execute(
      "INSERT INTO XMLDef (XTEL, XFAX, XEMAIL, XMEMO1, XMEMO2, XMEMO3, XADDR) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {"", "", "", "本程式之著作權屬於主辦行所有。", "適用作業系統：Linux", "向往來分行洽詢",
       ""});
  SeedPhrases(pub);
  SeedCatalogue(pub, "CTDef", CustomerCatalogue());
  SeedCatalogue(pub, "NRDef", DebitCatalogue());
  SeedCatalogue(pub, "RRDef", ResultCatalogue());
  // A chosen password also sets UDATE to today. Without one, the default password is hashed and
  // UDATE stays empty, which is the state the header describes as having to change it at first
  // login.
  const bool chosen = options.admin_password.has_value();
  pub.Execute(
      "INSERT INTO UserInfo (UID, UNAME, UPASSWORD, UPASSWORD1, UDATE, UADMFG, UCOID, UALOGINDT, "
      "UALOGINFG, UALOGERROR) VALUES (?, ?, ?, '', ?, 1, '', '', 0, 0)",
      {kAdminUserId, "系統管理者",
       HashPassword(chosen ? *options.admin_password : std::string(kDefaultUserPassword)),
       chosen ? clock.TodayAD() : std::string()});
  tx.Commit();
}

// Undo list of created paths. Removal runs in reverse, so files go before the folders made
// earlier, and a folder that already existed was never added. Errors are swallowed through the
// error_code overloads, so the destructor never throws. The -wal and -shm siblings of SQLite files
// are removed as well.
class CreatedFiles {
 public:
  ~CreatedFiles() {
    if (keep_) return;
    std::error_code ec;
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
      std::filesystem::remove(*it, ec);
      std::filesystem::remove(it->string() + "-wal", ec);
      std::filesystem::remove(it->string() + "-shm", ec);
    }
  }
  void Add(const std::filesystem::path& path) { paths_.push_back(path); }
  void Keep() { keep_ = true; }

 private:
  std::vector<std::filesystem::path> paths_;
  bool keep_ = false;
};

}  // namespace

// Plain concatenation without checks, e.g. "07" gives "Data07.db"; an empty id gives "Data.db",
// the template's name.
std::string CompanyDbName(const std::string& company_id) { return "Data" + company_id + ".db"; }

// The error_code overload makes an unreadable path count as absent instead of throwing. Either
// file alone is enough, as the test with only a configuration file shows.
bool HoldsInstallation(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::exists(dir / kConfigFileName, ec) ||
         std::filesystem::exists(dir / kPublicDbName, ec);
}

InstallResult CreateInstallation(const std::filesystem::path& dir, const InstallOptions& options,
                                 const Clock& clock) {
  InstallResult result;
  // Checked first, so a refusal leaves the existing installation byte for byte as it was.
  if (HoldsInstallation(dir)) {
    result.message = "資料夾 " + dir.string() + " 已有安裝資料，不能重新建立。";
    return result;
  }
  // A missing password is allowed (the default is used); only a given but empty one is refused.
  if (options.admin_password && options.admin_password->empty()) {
    result.message = "管理者密碼不得空白!!";
    return result;
  }
  std::string stored_password;
  // The encoded form includes the current time. An empty database password skips encoding and
  // leaves [DBUSERPWD] blank.
  if (!options.db_password.empty()) {
    std::optional<std::string> encoded = EncodePassword(options.db_password, clock.Now());
    if (!encoded) {
      result.message = "資料庫密碼含有無法儲存的字元。";
      return result;
    }
    stored_password = *encoded;
  }

  // Every file made below gets the installation's private mode and group.
  ScopedPrivateFileGroup group_scope;
  // Runs before any folder is made, so an unknown group leaves no trace. group_scope is declared
  // before the undo guards and is therefore destroyed after them.
  if (!SetPrivateFileGroup(options.file_group)) {
    result.message = "找不到群組 " + options.file_group + "。";
    return result;
  }

  // Declared before server_undo, so it is destroyed after it: schemas are dropped and the folder's
  // server mapping is cleared before local files are deleted.
  CreatedFiles created;
  // A server installation: its schemas are made there; a failure drops them again.
  struct ServerUndo {
    std::filesystem::path dir;
    std::optional<db::PgSettings> server;
    std::vector<std::string> files;
    bool keep = false;
    // Each drop is tried on its own and its exception swallowed, so one failed drop neither stops
    // the rest nor escapes the destructor.
    ~ServerUndo() {
      if (!server || keep) return;
      for (const std::string& file : files) {
        try {
          db::DropSchema(*server, db::SchemaForFile(file));
        } catch (const std::exception&) {
        }
      }
      db::UseServerFor(dir, std::nullopt);
    }
  } server_undo{dir, std::nullopt, {kPublicDbName, kDataTemplateName}};
  if (options.server) {
    try {
      // If this check throws or finds an installation, the guard is not yet armed, so an existing
      // server installation is never dropped.
      if (db::SchemaExists(*options.server, db::SchemaForFile(kPublicDbName))) {
        result.message = "資料庫伺服器上的資料庫 " + options.server->database + " 已有安裝資料，不能重新建立。";
        return result;
      }
    } catch (const std::exception& e) {
      result.message = e.what();
      return result;
    }
    // Armed only now, after the server is known to hold no installation; a demo company adds its
    // schema to the list.
    server_undo.server = options.server;
    if (options.demo) server_undo.files.push_back(CompanyDbName(options.demo->company_id));
    // Registered before any database is opened below; ServerUndo resets it to none on failure.
    db::UseServerFor(dir, options.server);
  }
  std::error_code ec;
  for (const char* sub : {"", "BMP", "TxtTns"}) {
    // The empty entry stands for the folder itself, so it is created first and the subfolders land
    // inside it.
    std::filesystem::path folder = sub[0] ? dir / sub : dir;
    if (!std::filesystem::exists(folder, ec)) {
      if (!std::filesystem::create_directories(folder, ec)) {
        result.message = "無法建立資料夾 " + folder.string() + "：" + ec.message();
        return result;
      }
      created.Add(folder);
    }
  }

  try {
    // Every open below migrates with the same date, so all the new files agree on it.
    const db::MigrationContext context{clock.TodayAD()};
    const std::string& key = options.db_password;
    {
      // Each path is added before its open, so a file left half made by a throwing open is still
      // removed.
      created.Add(dir / kPublicDbName);
      // These connections live only in this block and are closed before the configuration file is
      // written.
      auto pub = db::OpenDatabase(db::DbKind::kPublic, dir / kPublicDbName, key, context, true);
      SeedPublic(*pub, options, clock);
      created.Add(dir / kDataTemplateName);
      // The returned handle is a temporary, so the template is created and closed within this
      // statement.
      db::OpenDatabase(db::DbKind::kData, dir / kDataTemplateName, key, context, true);
      created.Add(dir / kWorkDbName);
      // The scratch tables hold the same payers and accounts as the company files.
      db::OpenDatabase(db::DbKind::kWork, dir / kWorkDbName, key, context, true);
      if (options.demo) {
        created.Add(dir / CompanyDbName(options.demo->company_id));
        auto data = db::OpenDatabase(db::DbKind::kData,
                                     dir / CompanyDbName(options.demo->company_id), key, context,
                                     true);
        // Runs after SeedPublic, so the demo data can build on the seeded administrator and
        // catalogues.
        options.demo->fill(*pub, *data, clock);
      }
    }
    std::vector<std::pair<std::string, std::string>> server_lines;
    // Computed before the file exists; it is appended by the second write below only when a server
    // is used.
    if (options.server) server_lines = ServerConfigValues(*options.server, clock.Now());
    created.Add(dir / kConfigFileName);
    // Written as a fixed list of lines. [DBUSERPWD] holds the encoded database password, never the
    // plain one, and the group line is written even when empty so the key is always present.
    IniWrite ini = ConfigFile::Create(
        dir / kConfigFileName,
        {"; DUVO 系統設定檔", "[DBUSERPWD] = " + stored_password, "[DBUSERID] = ",
         "[UPDATEURL] = ", "[BANKURL] = ", std::string("[VERSION] = ") + ProgramVersion(),
         "; 下載位址：參加行代碼檔、訊息代碼檔所在目錄；PROXY 例：http://proxy.example:8080",
         "[DUVOBANKIDURL] = ", "[MSGCODEURL] = ", "[PROXY] = ",
         "; 關於視窗的網址、預設密碼與銀行服務帳號（密碼以雜湊值保存，空白表示停用）",
         "[ABOUTURL] = ", std::string("[DEFAULTPWD] = ") + kDefaultUserPassword,
         "[BRANCHSERVICEID] = ", "[BRANCHSERVICEPWD] = ", "[OFFICESERVICEID] = ",
         "[OFFICESERVICEPWD] = ",
         "; 可讀取資料庫與本檔的使用者群組（空白表示只限擁有者）",
         std::string("[") + kFileGroupKey + "] = " + options.file_group});
    if (ini.ok && options.server) {
      // The second argument adds keys the fresh file lacks, following the rule stated in
      // mail_settings.cpp.
      ini = ConfigFile(dir / kConfigFileName).Write(server_lines, true);
    }
    if (!ini.ok) {
      result.message = ini.message;
      return result;
    }
  } catch (const std::exception& e) {
    // Any failure while creating or filling a database ends up here; the guards then undo whatever
    // was recorded.
    result.message = std::string("建立安裝資料失敗：") + e.what();
    return result;
  }
  // From here on the guards keep everything; every earlier return leaves both unarmed.
  created.Keep();
  server_undo.keep = true;
  result.ok = true;
  result.message = "已建立安裝資料於 " + dir.string();
  return result;
}

}  // namespace duvo
