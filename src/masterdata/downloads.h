// Downloading the bank lists, the holiday file and the message-code file from the bank's site
// and importing them. The addresses are settings of the installation (RIVIZADAZ.INI).
#ifndef DUVO_MASTERDATA_DOWNLOADS_H_
#define DUVO_MASTERDATA_DOWNLOADS_H_

#include <filesystem>
#include <string>

#include "core/db/connection.h"
#include "core/download.h"

namespace duvo::masterdata {

// Keys of the configuration file.
inline constexpr char kBankListUrlKey[] = "BANKURL";           // the bank list file
inline constexpr char kParticipatingUrlKey[] = "DUVOBANKIDURL";  // the participating list file
inline constexpr char kHolidayFolderKey[] = "UPDATEURL";        // folder of Holiday.txt
inline constexpr char kMessageCodeFolderKey[] = "MSGCODEURL";   // folder of duvoSysErrCode.txt

inline constexpr char kInvalidAddress[] = "下載網址不合法!!";

struct [[nodiscard]] DownloadImport {
  bool ok = false;
  std::string message;
  bool error_dialog = false;  // a transfer failure: shown in the standard error dialog
  bool invalid_address = false;  // kInvalidAddress: nothing was fetched
  std::size_t rows = 0;
};

// Fetches the bank list into bank.txt and the participating list under its own name in the
// installation folder, then imports bank.txt and DUVOBANKID.txt. The bank list's address is
// written into COEBANK of every company.
DownloadImport DownloadBankFiles(db::Connection& pub, const std::filesystem::path& app_dir,
                                 const std::string& bank_url, const std::string& participating_url,
                                 const NetworkSettings& network);

// Fetches Holiday.txt from the folder and imports it ("例假日檔下載失敗" + address on failure).
DownloadImport DownloadHolidays(db::Connection& pub, const std::filesystem::path& app_dir,
                                const std::string& folder_url, const std::string& today_roc,
                                const NetworkSettings& network);

// Fetches duvoSysErrCode.txt from the folder and imports it.
DownloadImport DownloadMessageCodes(db::Connection& pub, const std::filesystem::path& app_dir,
                                    const std::string& folder_url,
                                    const NetworkSettings& network);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_DOWNLOADS_H_
