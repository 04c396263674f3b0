/*
 * Tests for upgrade packages: key files and which keys are trusted, the entry-name check, a pack
 * and unpack round trip, and the refusal of bad packages. MakePackageFolder builds a folder that
 * PackFolder accepts. RawTar writes archives entry by entry, so a test can craft packages that
 * PackFolder would refuse to make. WriteSigned puts a signature beside such an archive. The
 * package tests sign with the fixture key and check the result against TrustedKeys(""), so they
 * rely on that key's public half being the built-in one.
 */
#include "upgrade/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/temp_dir.h"

namespace duvo::upgrade {
namespace {
namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Fixture secret key. Signatures made with it are expected to verify against TrustedKeys(""), the
// key built into the program.
const fs::path kTestKey = fs::path(DUVO_FIXTURES_DIR) / "upgrade/TEST-ONLY-builtin-key.secret";

std::string TestSecret() {
  std::string secret, error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void. A
  // failed read is reported, and the empty secret goes back to the caller.
  EXPECT_TRUE(ReadSecretKeyFile(kTestKey, &secret, &error)) << error;
  return secret;
}

// A folder laid out as a package, with one program file.
void MakePackageFolder(const fs::path& dir) {
  // The CRLF ending is checked byte for byte after unpacking, which shows Version.txt is copied
  // unchanged.
  WriteFile(dir / "Version.txt", "3.0\r\n");
  WriteFile(dir / "Update/3/Upgrade.TXT", "[Data]\r\nALTER TABLE CTBASE ADD COLUMN X TEXT\r\n");
  // The 0755 mode set next is checked after unpacking, to show that the execute bits survive.
  WriteFile(dir / "Update/3/duvo", "new program");
  ::chmod((dir / "Update/3/duvo").c_str(), 0755);
}

// An archive written entry by entry, for packages no honest packer makes.
struct RawEntry {
  std::string name;
  // A regular file unless the case names another type, such as AE_IFLNK or AE_IFCHR.
  unsigned type = AE_IFREG;
  std::string content;
  std::string link;       // symlink target
  std::string hardlink;   // hard-link target
};

// Builds an uncompressed pax-restricted tar in memory, writing entries in the order given with no
// checks on names or types.
std::string RawTar(const std::vector<RawEntry>& entries) {
  std::string bytes;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  // The write callback appends each block to the string passed as user data. It reports every byte
  // as taken, so libarchive never retries.
  archive_write_open2(
      a, &bytes, nullptr,
      [](struct archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr, nullptr);
  for (const RawEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, 0x0103);
    // Only a regular file with no hard-link target gets a size, to match the data written below.
    // For example, {"Update/hard", AE_IFREG, "", "", "/etc/passwd"} is written with size 0 and no
    // data.
    archive_entry_set_size(entry, e.type == AE_IFREG && e.hardlink.empty()
                                      ? static_cast<la_int64_t>(e.content.size())
                                      : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.content.empty()) {
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

// Signs exactly the bytes written. A case that edits the package afterwards (tampering) leaves the
// signature of the original in place.
void WriteSigned(const fs::path& file, const std::string& bytes, const std::string& secret) {
  WriteFile(file, bytes);
  WriteFile(SignaturePath(file), SignatureText(bytes, secret) + "\n");
}

TEST(UpgradeKeys, KeygenWritesAPrivateKeyFileAndNeverOverwritesOne) {
  TempDir dir;
  std::string public_text, error;
  // The key file must be new: the second call below, on the same path, has to fail and leave the
  // bytes as they were.
  ASSERT_TRUE(WriteSecretKeyFile(dir / "k.secret", &public_text, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "k.secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The printed public text must parse as exactly one key, on a single line.
  EXPECT_EQ(ParsePublicKeys(public_text).size(), 1u);
  EXPECT_EQ(public_text.find('\n'), std::string::npos);

  const std::string before = ReadFile(dir / "k.secret");
  std::string other;
  EXPECT_FALSE(WriteSecretKeyFile(dir / "k.secret", &other, &error));
  EXPECT_EQ(ReadFile(dir / "k.secret"), before);

  // The key signs, and only its public half verifies.
  std::string secret;
  ASSERT_TRUE(ReadSecretKeyFile(dir / "k.secret", &secret, &error));
  const std::string sig = SignatureText("bytes", secret);
  EXPECT_TRUE(VerifySignature("bytes", sig, ParsePublicKeys(public_text)));
  // A freshly made key is not the built-in one, so the default trust refuses its signature.
  EXPECT_FALSE(VerifySignature("bytes", sig, TrustedKeys("")));
  // One changed byte in the signed data is enough to fail.
  EXPECT_FALSE(VerifySignature("bytez", sig, ParsePublicKeys(public_text)));
}

TEST(UpgradeKeys, TheSettingNamesKeysElseTheBuiltInOneIsTrusted) {
  const KeyPair a = GenerateKeyPair(), b = GenerateKeyPair();
  std::vector<std::string> bad;
  // Blanks around each entry are dropped. The one bad entry is reported trimmed, as "nonsense".
  EXPECT_EQ(ParsePublicKeys(" " + a.public_text + " , nonsense ," + b.public_text, &bad).size(),
            2u);
  EXPECT_EQ(bad, std::vector<std::string>{"nonsense"});
  EXPECT_EQ(TrustedKeys(""), ParsePublicKeys(BuiltInPublicKey()));
  // A setting of only blanks and commas counts as blank, so the built-in key is trusted.
  EXPECT_EQ(TrustedKeys(" , "), ParsePublicKeys(BuiltInPublicKey()));
  EXPECT_EQ(TrustedKeys(a.public_text), ParsePublicKeys(a.public_text));
}

TEST(UpgradeKeys, AMistypedSettingNeverFallsBackToTheBuiltInKey) {
  const KeyPair a = GenerateKeyPair();
  std::vector<std::string> bad;
  // A typo in the only key: nothing is trusted, and the typo is named.
  EXPECT_TRUE(TrustedKeys(a.public_text.substr(1), &bad).empty());
  EXPECT_EQ(bad, std::vector<std::string>{a.public_text.substr(1)});
  // A typo beside a good key: only the good key.
  EXPECT_EQ(TrustedKeys(a.public_text + ",typo", &bad), ParsePublicKeys(a.public_text));
  EXPECT_EQ(bad, std::vector<std::string>{"typo"});
  // Each call resets `bad`: after the {"typo"} above, a blank setting leaves it empty.
  EXPECT_TRUE(TrustedKeys("", &bad).size() == 1 && bad.empty());
}

// "Update/" itself passes. Backslashes, drive letters, doubled slashes, "." parts and names
// outside Version.txt or Update/ all fail.
TEST(UpgradeEntryPaths, OnlyRelativeNamesInsideThePackageLayoutPass) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"Version.txt", true},        {"Update/", true},
      {"Update/3/Upgrade.TXT", true}, {"Update/BMP/a.bmp", true},
      {"/etc/passwd", false},       {"Update/../../x", false},
      {"..", false},                {"Update/3/../../../x", false},
      {"Update//x", false},         {"Update/./x", false},
      {"C:/x", false},              {"Update\\..\\x", false},
      {"other.txt", false},         {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEntryPath(c.path).empty(), c.ok) << c.path;
  }
}

TEST(UpgradePackage, PackedFolderUnpacksWithTheTrustedKey) {
  TempDir dir;
  MakePackageFolder(dir / "src");
  const PackResult packed = PackFolder(dir / "src", TestSecret(), dir / "p.tar.gz");
  ASSERT_TRUE(packed.ok) << packed.message;
  EXPECT_TRUE(fs::exists(dir / "p.tar.gz.sig"));
  // An older package's leftovers give way to the new one.
  WriteFile(dir / "tool/Update/2/Upgrade.TXT", "old");

  const UnpackResult unpacked = UnpackPackage(dir / "p.tar.gz", TrustedKeys(""), dir / "tool");
  ASSERT_TRUE(unpacked.ok) << unpacked.message;
  EXPECT_EQ(ReadFile(dir / "tool/Version.txt"), "3.0\r\n");
  EXPECT_EQ(ReadFile(dir / "tool/Update/3/duvo"), "new program");
  EXPECT_FALSE(fs::exists(dir / "tool/Update/2"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "tool/Update/3/duvo").c_str(), &st), 0);
  // All three execute bits must be set on the unpacked program file.
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  // No staging folder is left.
  for (const auto& entry : fs::directory_iterator(dir / "tool")) {
    // Names beginning with ".unpack", the prefix this test takes for the staging folder, must not
    // remain.
    EXPECT_NE(entry.path().filename().string().rfind(".unpack", 0), 0u) << entry.path();
  }
}

TEST(UpgradePackage, PackRefusesALinkInTheFolder) {
  TempDir dir;
  MakePackageFolder(dir / "src");
  // A symlink inside the source folder must make packing fail without leaving an archive at `out`.
  fs::create_symlink("/etc/passwd", dir / "src/Update/3/passwd");
  const PackResult packed = PackFolder(dir / "src", TestSecret(), dir / "p.tar.gz");
  EXPECT_FALSE(packed.ok);
  EXPECT_FALSE(fs::exists(dir / "p.tar.gz"));
}

// Each bad package is refused whole: the tool folder keeps what it held, and nothing lands
// outside it.
TEST(UpgradePackage, BadPackagesAreRefusedWithNothingChanged) {
  const std::string secret = TestSecret();
  const KeyPair stranger = GenerateKeyPair();
  const std::vector<RawEntry> good = {{"Version.txt", AE_IFREG, "3.0"},
                                      {"Update/3/duvo", AE_IFREG, "new"}};
  struct Case {
    const char* name;
    std::function<void(const fs::path& pkg)> make;
    // `says` is a fragment the refusal message must contain.
    const char* says;
  } cases[] = {
      {"tampered",
       [&](const fs::path& pkg) {
         std::string bytes = RawTar(good);
         WriteSigned(pkg, bytes, secret);
         // Flips one bit a third of the way in, after signing, so only the package bytes differ
         // from what was signed.
         bytes[bytes.size() / 3] ^= 1;
         WriteFile(pkg, bytes);
       },
       "簽章不符"},
      {"wrong key", [&](const fs::path& pkg) { WriteSigned(pkg, RawTar(good), stranger.secret); },
       "簽章不符"},
      {"no signature", [&](const fs::path& pkg) { WriteFile(pkg, RawTar(good)); }, "簽章檔不存在"},
      {"path traversal",
       [&](const fs::path& pkg) {
         auto entries = good;
         entries.push_back({"Update/../../escaped", AE_IFREG, "x"});
         WriteSigned(pkg, RawTar(entries), secret);
       },
       "不安全"},
      {"absolute path",
       [&](const fs::path& pkg) {
         auto entries = good;
         // Aims at an absolute path under /tmp, which is checked once all cases have run.
         entries.push_back({"/tmp/escaped-by-test", AE_IFREG, "x"});
         WriteSigned(pkg, RawTar(entries), secret);
       },
       "不安全"},
      {"symlink",
       [&](const fs::path& pkg) {
         auto entries = good;
         // Fields in order: name, type, content, then symlink target.
         entries.push_back({"Update/link", AE_IFLNK, "", "/etc/passwd"});
         WriteSigned(pkg, RawTar(entries), secret);
       },
       "連結"},
      {"hard link",
       [&](const fs::path& pkg) {
         auto entries = good;
         // The fifth field is the hard-link target. The entry's type is still regular, so only the
         // link marks it.
         entries.push_back({"Update/hard", AE_IFREG, "", "", "/etc/passwd"});
         WriteSigned(pkg, RawTar(entries), secret);
       },
       "連結"},
      {"device",
       [&](const fs::path& pkg) {
         auto entries = good;
         entries.push_back({"Update/tty", AE_IFCHR});
         WriteSigned(pkg, RawTar(entries), secret);
       },
       "不是一般檔案"},
      {"no Version.txt",
       [&](const fs::path& pkg) {
         WriteSigned(pkg, RawTar({{"Update/3/duvo", AE_IFREG, "new"}}), secret);
       },
       "Version.txt"},
      {"not an archive",
       [&](const fs::path& pkg) { WriteSigned(pkg, "plain text, signed", secret); }, "壓縮檔"},
  };
  // The "not an archive" case is validly signed, so its refusal has to come from reading the
  // archive, not from the signature.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The tool folder sits two levels deep. Resolved from it, "Update/../../escaped" lands at
    // dir/programs/escaped, which is checked below.
    const fs::path tool = dir / "programs/Purge";
    WriteFile(tool / "Version.txt", "2.0");
    WriteFile(tool / "Update/2/duvo", "old");
    // Each case runs in its own TempDir, so nothing one case leaves behind can affect the next.
    c.make(dir / "p.tar");
    const UnpackResult r = UnpackPackage(dir / "p.tar", TrustedKeys(""), tool);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.refused);
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    EXPECT_EQ(ReadFile(tool / "Version.txt"), "2.0");
    EXPECT_EQ(ReadFile(tool / "Update/2/duvo"), "old");
    EXPECT_FALSE(fs::exists(tool / "Update/3"));
    EXPECT_FALSE(fs::exists(dir / "escaped"));
    EXPECT_FALSE(fs::exists(dir / "programs/escaped"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tool)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The listing must be exactly Update and Version.txt: no staging folder and no escaped file
    // inside the tool folder.
    EXPECT_EQ(names, (std::vector<std::string>{"Update", "Version.txt"}));
  }
  EXPECT_FALSE(fs::exists("/tmp/escaped-by-test"));
}

TEST(UpgradePackage, AZipArchiveIsAcceptedToo) {
  TempDir dir;
  std::string bytes;
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open2(
      a, &bytes, nullptr,
      [](struct archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr, nullptr);
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "Version.txt");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  // The size 3 matches the three bytes of "4.1". This zip has no Update/ tree, and a package
  // holding only Version.txt is still accepted.
  archive_entry_set_size(entry, 3);
  archive_write_header(a, entry);
  archive_write_data(a, "4.1", 3);
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  WriteSigned(dir / "p.zip", bytes, TestSecret());
  const UnpackResult r = UnpackPackage(dir / "p.zip", TrustedKeys(""), dir / "tool");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ReadFile(dir / "tool/Version.txt"), "4.1");
}

}  // namespace
}  // namespace duvo::upgrade
