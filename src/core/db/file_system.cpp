#include "core/db/file_system.h"

#include <sys/vfs.h>

#include <cstdlib>
#include <system_error>

namespace duvo::db {

namespace {

struct NetworkType {
  unsigned long type;
  const char* name;
};

// statfs(2) type numbers of the file systems that reach another machine.
constexpr NetworkType kNetworkTypes[] = {
    {0x6969, "NFS"},           {0x517B, "SMB"},      {0xFF534D42, "CIFS"},
    {0xFE534D42, "SMB2"},      {0x564C, "NCP"},      {0x5346414F, "AFS"},
    {0x6B414653, "AFS"},       {0x73757245, "Coda"}, {0x00C36400, "Ceph"},
    {0x47504653, "GPFS"},      {0x0BD00BD0, "Lustre"},
};

unsigned long TypeOf(const std::filesystem::path& path, bool* known) {
#ifdef DUVO_FAIL_POINTS
  // Test builds can pretend a folder lies on a network file system; nothing else can mount one.
  if (const char* pretend = std::getenv("DUVO_TEST_FS_TYPE"); pretend && *pretend) {
    *known = true;
    return std::strtoul(pretend, nullptr, 0);
  }
#endif
  struct statfs info {};
  *known = statfs(path.c_str(), &info) == 0;
  return *known ? static_cast<unsigned long>(info.f_type) : 0;
}

}  // namespace

std::string NetworkFileSystemName(unsigned long type) {
  for (const NetworkType& network : kNetworkTypes) {
    if (network.type == (type & 0xFFFFFFFFUL)) return network.name;
  }
  return {};
}

std::string NetworkFileSystemOf(const std::filesystem::path& path) {
  if (path.empty() || path == ":memory:") return {};
  std::error_code ec;
  std::filesystem::path probe = std::filesystem::absolute(path, ec);
  if (ec) return {};
  // A file about to be created is judged by the folder that will hold it.
  while (!probe.empty() && !std::filesystem::exists(probe, ec)) {
    if (probe == probe.parent_path()) return {};
    probe = probe.parent_path();
  }
  bool known = false;
  const unsigned long type = TypeOf(probe, &known);
  return known ? NetworkFileSystemName(type) : std::string();
}

std::string NetworkFileSystemRefusal(const std::filesystem::path& path, const std::string& name) {
  return "資料庫檔案位於網路檔案系統（" + name + "）上，無法安全地共用：" + path.string() +
         "\n\n網路資料夾的檔案鎖定不可靠，多台電腦同時使用會損壞資料或取得重複的號碼。"
         "請將資料庫放在本機磁碟；多台電腦共用時，請改用資料庫伺服器"
         "（duvo-cli migrate-to-server）。";
}

}  // namespace duvo::db
