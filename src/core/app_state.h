// The state every window reads: where the installation lives, the configuration values, today's
// dates, the shared lists, the logged-in user and the current company. One instance per
// process; start-up, login and the company switch write it.
#ifndef DUVO_CORE_APP_STATE_H_
#define DUVO_CORE_APP_STATE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"

namespace duvo {

// The bank that runs the service (a constant of the build).
const char* HomeBankCode();
// The program's version text.
const char* ProgramVersion();

struct AppState {
  // Installation folder: the configuration file and the databases live here.
  std::filesystem::path AppDir;
  std::filesystem::path PublicDbPath;  // AppDir / "Public.db"
  std::filesystem::path DataDbPath;    // AppDir / "Data.db", then AppDir / "Data<COID>.db"
  std::filesystem::path WorkDir;       // folder of Work.db; empty: the installation folder
  std::filesystem::path PrintCopyPath;
  std::string UpdateUrl;
  std::string DbUserID;
  std::string DbUserPwd;  // as stored in the configuration (encoded); never log or show it
  bool AutoTranCrossNo = true;

  std::string TodayAD;   // Gregorian YYYYMMDD
  std::string TodayROC;  // ROC YYYMMDD

  std::vector<std::string> BankList;
  std::vector<std::string> PostalList;
  std::vector<std::string> CustomerByID;
  std::vector<std::string> CustomerByName;
  duvo::HolidayList HolidayList;

  std::string UserID;
  std::string UserPasswordCode;
  bool IsAdmin = false;

  std::string CompanyID;  // two digits
  std::string CompanyName;
  std::string CompanyCode;   // COCPNO
  std::string CompanyCode2;  // COCPNO2

  // Points the installation paths at a folder.
  void SetAppDir(const std::filesystem::path& dir);
  // Re-reads today's dates from the clock (start-up and every activation of the main window).
  void RefreshToday(const Clock& clock);
  // The data database of the current company, or the template when none is chosen.
  std::filesystem::path CompanyDbPath() const;
};

}  // namespace duvo

#endif  // DUVO_CORE_APP_STATE_H_
