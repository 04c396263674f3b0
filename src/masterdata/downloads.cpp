/*
 * Drives the download-then-import flow for three master-data sources. DownloadBankFiles checks
 * both addresses before any network traffic, records the bank list address in Company, fetches
 * both files into app_dir, then hands them to ImportBankFiles. DownloadHolidays and
 * DownloadMessageCodes join a fixed file name onto a folder address, fetch it and pass it to
 * ImportHolidays or ImportMessageCodes. Each returns a DownloadImport whose flags tell the caller
 * how to report a failure. A failed fetch returns before the import, so the tables it would feed
 * stay as they were.
 */
#include "masterdata/downloads.h"

#include <system_error>

#include "masterdata/bank_codes.h"
#include "masterdata/holidays.h"
#include "shared/strings.h"

namespace duvo::masterdata {

DownloadImport DownloadBankFiles(db::Connection& pub, const std::filesystem::path& app_dir,
                                 const std::string& bank_url, const std::string& participating_url,
                                 const NetworkSettings& network) {
  DownloadImport result;
  const std::string bank = CleanAddress(bank_url);
  const std::string taking_part = CleanAddress(participating_url);
  // Both checks run before anything is written or fetched, so a bad address leaves COEBANK
  // untouched and sends no request.
  if (!NamesAFile(bank, false) || !NamesAFile(taking_part, true)) {
    result.message = kInvalidAddress;
    result.invalid_address = true;
    return result;
  }
  // There is no WHERE clause, so every Company row gets the cleaned address. This runs before the
  // download, so the address is kept even when a fetch below fails.
  pub.Execute("UPDATE Company SET COEBANK = ?", {bank});
  DownloadResult first = DownloadFile(bank, app_dir / "bank.txt", network, "請向財金公司查詢！");
  if (!first.ok) {
    result.message = first.message;
    result.error_dialog = true;
    return result;
  }
  // Saved under the name in its address; the import always reads DUVOBANKID.txt.
  const std::string name = taking_part.substr(taking_part.rfind('/') + 1);
  DownloadResult second =
      DownloadFile(taking_part, app_dir / name, network, "請向澄川銀行查詢！");
  if (!second.ok) {
    result.message = second.message;
    result.error_dialog = true;
    return result;
  }
  // Reached only when both files arrived; the import, not the download, decides whether BANKID
  // changes.
  BankImport imported =
      ImportBankFiles(pub, app_dir / "bank.txt", app_dir / "DUVOBANKID.txt");
  result.ok = imported.ok;
  result.message = imported.message;
  result.rows = imported.rows;
  return result;
}

DownloadImport DownloadHolidays(db::Connection& pub, const std::filesystem::path& app_dir,
                                const std::string& folder_url, const std::string& today_roc,
                                const NetworkSettings& network) {
  DownloadImport result;
  if (Trim(folder_url).empty()) {
    result.message = kInvalidAddress;
    result.invalid_address = true;
    return result;
  }
  const std::string address = JoinAddress(folder_url, "Holiday.txt");
  DownloadResult fetched = DownloadFile(address, app_dir / "Holiday.txt", network, "請向澄川銀行查詢！");
  if (!fetched.ok) {
    result.message = "例假日檔下載失敗" + address;
    return result;
  }
  TableImport imported = ImportHolidays(pub, app_dir / "Holiday.txt", today_roc);
  result.ok = imported.ok;
  result.message = imported.message;
  result.rows = imported.rows;
  return result;
}

DownloadImport DownloadMessageCodes(db::Connection& pub, const std::filesystem::path& app_dir,
                                    const std::string& folder_url,
                                    const NetworkSettings& network) {
  DownloadImport result;
  if (Trim(folder_url).empty()) {
    result.message = kInvalidAddress;
    result.invalid_address = true;
    return result;
  }
  const std::string address = JoinAddress(folder_url, "duvoSysErrCode.txt");
  DownloadResult fetched =
      DownloadFile(address, app_dir / "duvoSysErrCode.txt", network, "請向澄川銀行查詢！");
  if (!fetched.ok) {
    result.message = "訊息代碼檔下載失敗" + address;
    return result;
  }
  TableImport imported = ImportMessageCodes(pub, app_dir / "duvoSysErrCode.txt");
  result.ok = imported.ok;
  result.message = imported.message;
  result.rows = imported.rows;
  return result;
}

}  // namespace duvo::masterdata
