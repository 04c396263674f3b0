#include "core/db/file_system.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/db/sqlite_connection.h"
#include "core/fail_point.h"
#include "support/temp_dir.h"

namespace duvo::db {
namespace {

using duvo::testing::TempDir;

TEST(FileSystemTest, NetworkTypesAreNamedAndLocalOnesAreNot) {
  const struct {
    unsigned long type;
    const char* name;
  } cases[] = {
      {0x6969, "NFS"},        {0x517B, "SMB"},  {0xFF534D42, "CIFS"}, {0xFE534D42, "SMB2"},
      {0xEF53, ""} /* ext4 */, {0x58465342, ""} /* xfs */, {0x9123683E, ""} /* btrfs */,
      {0x01021994, ""} /* tmpfs */, {0x794C7630, ""} /* overlay */, {0x65735546, ""} /* fuse */,
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkFileSystemName(c.type), c.name) << std::hex << c.type;
}

TEST(FileSystemTest, AFileNotYetMadeIsJudgedByItsFolder) {
  TempDir dir;
  // The test folders are local: nothing is reported, even for a path several levels deep.
  EXPECT_EQ(NetworkFileSystemOf(dir.path() / "a" / "b" / "Public.db"), "");
  EXPECT_EQ(NetworkFileSystemOf(":memory:"), "");
}

// A database on a network file system is refused before it is opened or created, with a message
// that names the file system and the way to share data between PCs safely.
class PretendNetwork {
 public:
  explicit PretendNetwork(const char* type) { setenv("DUVO_TEST_FS_TYPE", type, 1); }
  ~PretendNetwork() { unsetenv("DUVO_TEST_FS_TYPE"); }
};

TEST(FileSystemTest, SqliteRefusesFilesOnANetworkFileSystem) {
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "needs a test build";
  TempDir dir;
  const auto existing = dir.path() / "Data01.db";
  OpenSqlite(existing, SqliteOptions{"k", true})->Execute("CREATE TABLE T (N INTEGER)");
  const auto size_before = std::filesystem::file_size(existing);
  {
    PretendNetwork nfs("0x6969");
    for (bool create : {false, true}) {
      const auto path = create ? dir.path() / "New.db" : existing;
      try {
        OpenSqlite(path, SqliteOptions{"k", create});
        ADD_FAILURE() << path << " was opened";
      } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("網路檔案系統（NFS）"), std::string::npos) << message;
        EXPECT_NE(message.find("migrate-to-server"), std::string::npos) << message;
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "New.db"));
  }
  EXPECT_EQ(std::filesystem::file_size(existing), size_before);
  EXPECT_NO_THROW(OpenSqlite(existing, SqliteOptions{"k"}));
}

// The move to the database server reads the files where they are, network or not: it is the way
// out of such a folder that the refusal points to.
TEST(FileSystemTest, MigrationReadsFilesOnANetworkFileSystem) {
  if (!FailPointsCompiledIn()) GTEST_SKIP() << "needs a test build";
  TempDir dir;
  const auto existing = dir.path() / "Data01.db";
  auto made = OpenSqlite(existing, SqliteOptions{"k", true});
  made->Execute("CREATE TABLE T (N INTEGER)");
  made->Execute("INSERT INTO T VALUES (7)");
  made.reset();
  PretendNetwork nfs("0x6969");
  SqliteOptions options{"k"};
  options.allow_network_fs = true;
  EXPECT_EQ(OpenSqlite(existing, options)->Scalar("SELECT N FROM T").AsInt(), 7);
  EXPECT_THROW(OpenSqlite(existing, SqliteOptions{"k"}), Error);
}

}  // namespace
}  // namespace duvo::db
