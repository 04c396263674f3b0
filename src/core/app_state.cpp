/*
 * Accessors for the build constants and the path and date setters of AppState.
 */
#include "core/app_state.h"

#include "build_config.h"

namespace duvo {

const char* HomeBankCode() { return build::kHomeBank; }
const char* ProgramVersion() { return build::kVersion; }

void AppState::SetAppDir(const std::filesystem::path& dir) {
  AppDir = dir;
  PublicDbPath = dir / "Public.db";
  // The path is fixed here from the CompanyID set at this moment: with "02" it is
  // AppDir/Data02.db, and later changes to CompanyID do not move it.
  DataDbPath = CompanyDbPath();
}

void AppState::RefreshToday(const Clock& clock) {
  TodayAD = clock.TodayAD();
  TodayROC = clock.TodayROC();
}

std::filesystem::path AppState::CompanyDbPath() const {
  return CompanyID.empty() ? AppDir / "Data.db" : AppDir / ("Data" + CompanyID + ".db");
}

}  // namespace duvo
