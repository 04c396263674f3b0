/*
 * Signs, verifies, packs and unpacks upgrade packages. PackFolder puts a folder's Version.txt and
 * Update tree into a gzip-compressed tar built in memory and writes it, together with a .sig file
 * holding a libsodium detached signature made with the secret key from WriteSecretKeyFile.
 * UnpackPackage reads the package and its signature whole, and accepts the bytes only if one of
 * the keys from TrustedKeys verifies them. It unpacks every checked entry into a random staging
 * folder. Only after the whole archive has passed does it move Version.txt and Update into the
 * destination. CheckEntryPath holds the rule for entry names, and both sides apply it.
 */
#include "upgrade/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#include "build_config.h"
#include "shared/atomic_file.h"
#include "shared/strings.h"

namespace duvo::upgrade {
namespace fs = std::filesystem;

namespace {

constexpr char kVersionFile[] = "Version.txt";
constexpr char kUpdateFolder[] = "Update";

void InitSodium() {
  // Runs sodium_init once per process, the first time a key, a signature or a check needs it; the
  // initialisation of a function-local static happens only once, even across threads.
  static const int rc = sodium_init();
  (void)rc;
}

std::string ToBase64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(),
                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a terminating zero; cutting at strlen drops that zero.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The decoded bytes when the text is base64 of exactly `size` bytes; empty otherwise.
std::string FromBase64(std::string_view text, std::size_t size) {
  // Trimming lets the final newline of a key file, and any surrounding blanks, pass.
  const std::string trimmed = Trim(text);
  // The three spare bytes let a decode that is slightly too long finish, and len != size then
  // rejects it; either way the result is empty.
  std::string out(size + 3, '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), trimmed.data(),
                        trimmed.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != size) {
    return {};
  }
  out.resize(len);
  return out;
}

std::string Refusal(const std::string& why) { return why + "，升級套件不予採用！"; }

}  // namespace

fs::path SignaturePath(const fs::path& package) {
  fs::path p = package;
  // Example: pkg.tar.gz gets pkg.tar.gz.sig beside it.
  p += ".sig";
  return p;
}

KeyPair GenerateKeyPair() {
  InitSodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair pair;
  pair.public_text = ToBase64(std::string_view(reinterpret_cast<char*>(pk), sizeof pk));
  pair.secret.assign(reinterpret_cast<char*>(sk), sizeof sk);
  // Only the stack copy is wiped; the pair still holds the raw secret for the caller.
  sodium_memzero(sk, sizeof sk);
  return pair;
}

bool WriteSecretKeyFile(const fs::path& path, std::string* public_text, std::string* error) {
  KeyPair pair = GenerateKeyPair();
  // O_EXCL and O_NOFOLLOW refuse a file or a link already at the path, so an existing key is never
  // overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "無法建立金鑰檔 " + path.string() + "：" + std::strerror(errno);
    return false;
  }
  const std::string text = ToBase64(pair.secret) + "\n";
  // The raw secret is wiped once its base64 text exists. The file receives that text and a
  // newline, which ReadSecretKeyFile trims off.
  sodium_memzero(pair.secret.data(), pair.secret.size());
  // A short write counts as a failure, and fsync puts the key on disk before success is reported.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    *error = "無法寫入金鑰檔 " + path.string();
    return false;
  }
  *public_text = pair.public_text;
  return true;
}

bool ReadSecretKeyFile(const fs::path& path, std::string* secret, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    *error = "無法讀取金鑰檔 " + path.string();
    return false;
  }
  *secret = FromBase64(text, crypto_sign_SECRETKEYBYTES);
  if (secret->empty()) {
    *error = "金鑰檔格式不正確：" + path.string();
    return false;
  }
  return true;
}

std::vector<std::string> ParsePublicKeys(std::string_view setting, std::vector<std::string>* bad) {
  std::vector<std::string> keys;
  // The setting is a comma-separated list. For "A, ,B" the blank part is skipped, and any part
  // that is not base64 of a public key's length goes to bad instead of into the result.
  for (const std::string& part : Split(setting, ',')) {
    const std::string text = Trim(part);
    if (text.empty()) continue;
    const std::string raw = FromBase64(text, crypto_sign_PUBLICKEYBYTES);
    if (raw.empty()) {
      if (bad) bad->push_back(text);
      continue;
    }
    keys.push_back(raw);
  }
  return keys;
}

std::string BuiltInPublicKey() { return build::kUpgradePublicKey; }

std::vector<std::string> TrustedKeys(std::string_view setting, std::vector<std::string>* bad) {
  std::vector<std::string> unreadable;
  std::vector<std::string> keys = ParsePublicKeys(setting, &unreadable);
  // A setting that names keys, even only mistyped ones, is never swapped for the built-in key:
  // a typo must not quietly widen whom the installation trusts.
  if (keys.empty() && unreadable.empty()) keys = ParsePublicKeys(BuiltInPublicKey());
  if (bad) *bad = std::move(unreadable);
  return keys;
}

std::string SignatureText(std::string_view bytes, const std::string& secret) {
  InitSodium();
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), reinterpret_cast<const unsigned char*>(secret.data()));
  return ToBase64(std::string_view(reinterpret_cast<char*>(sig), sizeof sig));
}

bool VerifySignature(std::string_view bytes, std::string_view signature_text,
                     const std::vector<std::string>& public_keys) {
  InitSodium();
  const std::string sig = FromBase64(signature_text, crypto_sign_BYTES);
  if (sig.empty()) return false;
  for (const std::string& key : public_keys) {
    // A key of the wrong length is passed over. The first key that verifies the signature settles
    // the check, and an empty list verifies nothing.
    if (key.size() != crypto_sign_PUBLICKEYBYTES) continue;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(),
                                    reinterpret_cast<const unsigned char*>(key.data())) == 0) {
      return true;
    }
  }
  return false;
}

// Gives an empty string for an allowed name and a reason otherwise. Only Version.txt, Update and
// names below Update/ are allowed: "Update/bin/app" and "Update/" pass, while "../x", "a//b",
// "C:x" and "Other.txt" do not.
std::string CheckEntryPath(std::string_view raw) {
  std::string path(raw);
  if (path.empty()) return "項目名稱空白";
  if (path.front() == '/' || path.find('\\') != std::string::npos ||
      (path.size() > 1 && path[1] == ':')) {
    return "項目使用絕對路徑";
  }
  while (!path.empty() && path.back() == '/') path.pop_back();  // a folder entry
  const std::vector<std::string> parts = Split(path, '/');
  for (const std::string& part : parts) {
    if (part == "..") return "項目路徑含 \"..\"";
    if (part.empty() || part == ".") return "項目路徑不正確";
  }
  if (parts.size() == 1 && (parts[0] == kVersionFile || parts[0] == kUpdateFolder)) return {};
  if (parts.size() > 1 && parts[0] == kUpdateFolder) return {};
  return "項目不在 Version.txt 或 Update/ 之內";
}

namespace {

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

// Output callback for archive_write_open2: appends each block to the std::string passed as user
// data and reports all of it as written.
la_ssize_t AppendToString(struct archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

std::string StagingName() {
  std::random_device rd;
  return ".unpack-" + std::to_string(rd() % 1000000000u);
}

// Writes one regular entry under `root`; the name was checked, and the folders above it are
// made here. A name that already exists (an entry given twice) is refused.
bool WriteEntry(struct archive* a, struct archive_entry* entry, const fs::path& root,
                const std::string& name, std::string* error) {
  const fs::path target = root / name;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The owner can always read and write, and no set-id bits or group and other write bits remain:
  // 0777 becomes 0755 and 0444 becomes 0644.
  const mode_t mode = static_cast<mode_t>((archive_entry_perm(entry) & 0755) | 0600);
  // O_EXCL is what refuses a name given twice; O_NOFOLLOW refuses a link at the target.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    *error = Refusal("無法寫入項目 " + name + "（" + std::strerror(errno) + "）");
    return false;
  }
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  bool ok = true;
  for (;;) {
    const int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK ||
        ::pwrite(fd, block, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) {
      ok = false;
      break;
    }
  }
  ::fchmod(fd, mode);
  ::close(fd);
  if (!ok) {
    *error = Refusal("升級套件的項目 " + name + " 無法讀取");
    return false;
  }
  // The archive's file times decide later whether a loose file is newer than the installed one.
  timespec times[2];
  // Both the access time and the modification time take the archive's whole seconds.
  times[0].tv_sec = times[1].tv_sec = archive_entry_mtime(entry);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, target.c_str(), times, 0);
  return true;
}

}  // namespace

UnpackResult UnpackPackage(const fs::path& package, const std::vector<std::string>& public_keys,
                           const fs::path& dest) {
  UnpackResult result;
  // A refusal marks the package itself as unusable. Local file-system failures further down return
  // with refused false and ok false instead.
  auto refuse = [&result](std::string message) {
    result.refused = true;
    result.message = std::move(message);
    return result;
  };
  std::string bytes;
  // The archive is later read from these same bytes, so what the signature covers is exactly what
  // gets unpacked.
  if (!ReadWholeFile(package, &bytes)) return refuse("升級套件不存在或無法讀取：" + package.string());
  std::string signature;
  if (!ReadWholeFile(SignaturePath(package), &signature)) {
    return refuse("升級套件的簽章檔不存在：" + SignaturePath(package).string());
  }
  // Nothing of the archive is looked at before its signature has been checked.
  if (!VerifySignature(bytes, signature, public_keys)) {
    return refuse(Refusal("升級套件的簽章不符"));
  }

  std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  // Accepts tar or zip, plain or compressed with gzip, xz or zstd.
  archive_read_support_format_tar(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_zstd(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return refuse(Refusal("升級套件不是可讀取的壓縮檔"));
  }

  std::error_code ec;
  fs::create_directories(dest, ec);
  const fs::path staging = dest / StagingName();
  // A leftover folder with the same random name is cleared first, so that create_directory can
  // succeed.
  fs::remove_all(staging, ec);
  if (!fs::create_directory(staging, ec)) {
    result.message = "無法建立資料夾 " + staging.string();
    return result;
  }
  // Removes the staging folder on every return, refusal or success. On success it is empty by
  // then, because only Version.txt and Update can sit at its top level and both are moved out.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(path, e);
    }
  } cleanup{staging};

  bool has_version = false;
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return refuse(Refusal(std::string("升級套件無法讀取（") +
                            (archive_error_string(a.get()) ? archive_error_string(a.get()) : "") +
                            "）"));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    // The name is checked before anything is written, using the same rule that PackFolder applies.
    if (std::string why = CheckEntryPath(name); !why.empty()) {
      return refuse(Refusal("升級套件的項目 " + name + " 不安全：" + why));
    }
    // Hard and symbolic links are refused outright, so no entry can point outside the staging
    // folder.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
      return refuse(Refusal("升級套件的項目 " + name + " 不安全：項目是連結"));
    }
    const auto type = archive_entry_filetype(entry);
    std::string clean = name;
    while (!clean.empty() && clean.back() == '/') clean.pop_back();
    if (type == AE_IFDIR) {
      if (clean == kVersionFile) return refuse(Refusal("升級套件的 Version.txt 不是檔案"));
      fs::create_directories(staging / clean, ec);
      continue;
    }
    if (type != AE_IFREG) {
      return refuse(Refusal("升級套件的項目 " + name + " 不安全：不是一般檔案"));
    }
    if (clean == kUpdateFolder) return refuse(Refusal("升級套件的 Update 不是資料夾"));
    std::string error;
    if (!WriteEntry(a.get(), entry, staging, clean, &error)) return refuse(error);
    // Only a regular Version.txt at the top level counts; a package without one is refused after
    // the loop.
    if (clean == kVersionFile) has_version = true;
  }
  if (!has_version) return refuse(Refusal("升級套件缺少 Version.txt"));

  // The package read whole and safe: it takes the place of what an earlier one left.
  fs::remove_all(dest / kUpdateFolder, ec);
  fs::remove(dest / kVersionFile, ec);
  fs::rename(staging / kVersionFile, dest / kVersionFile, ec);
  if (ec) {
    result.message = "無法放置 Version.txt：" + ec.message();
    return result;
  }
  if (fs::exists(staging / kUpdateFolder)) {
    fs::rename(staging / kUpdateFolder, dest / kUpdateFolder, ec);
    if (ec) {
      result.message = "無法放置 Update 資料夾：" + ec.message();
      return result;
    }
  } else {
    // A package that holds only Version.txt still leaves an empty Update folder.
    fs::create_directories(dest / kUpdateFolder, ec);
  }
  result.ok = true;
  return result;
}

PackResult PackFolder(const fs::path& from, const std::string& secret, const fs::path& out) {
  PackResult result;
  std::error_code ec;
  // A folder without a regular Version.txt at its top could never be unpacked, so it is refused
  // before any work is done.
  if (!fs::is_regular_file(from / kVersionFile, ec)) {
    result.message = "資料夾內沒有 Version.txt：" + from.string();
    return result;
  }
  std::vector<fs::path> paths;
  // Any error, whether at the start or during the walk, ends the loop and is reported below.
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    paths.push_back(it->path());
  }
  if (ec) {
    result.message = "無法讀取資料夾 " + from.string() + "：" + ec.message();
    return result;
  }
  // Paths compare element by element, so a folder sorts before what it holds, and the same tree
  // always gives the same entry order.
  std::sort(paths.begin(), paths.end());

  std::string bytes;
  std::unique_ptr<struct archive, ArchiveWriteFree> a(archive_write_new());
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // No padding after the compressed data: every byte of the package is content.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  // The whole archive builds up in bytes through AppendToString, without a file of its own.
  if (archive_write_open2(a.get(), &bytes, nullptr, AppendToString, nullptr, nullptr) !=
      ARCHIVE_OK) {
    result.message = "無法建立升級套件";
    return result;
  }
  for (const fs::path& path : paths) {
    // The name is made relative to the folder and given '/' separators, as CheckEntryPath expects.
    const std::string name = path.lexically_relative(from).generic_string();
    // A folder that holds anything besides Version.txt and Update is refused here, before any
    // package is written.
    if (std::string why = CheckEntryPath(name); !why.empty()) {
      result.message = name + "：" + why;
      return result;
    }
    struct stat st {};
    // lstat does not follow a link, so a link is seen as a link and refused by the next check.
    if (::lstat(path.c_str(), &st) != 0) {
      result.message = "無法讀取 " + path.string();
      return result;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      result.message = name + "：升級套件只能放一般檔案與資料夾";
      return result;
    }
    std::string content;
    if (S_ISREG(st.st_mode) && !ReadWholeFile(path, &content)) {
      result.message = "無法讀取 " + path.string();
      return result;
    }
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, S_ISDIR(st.st_mode) ? AE_IFDIR : AE_IFREG);
    // Folders are stored as 0755; files keep their mode without set-id bits or group and other
    // write bits.
    archive_entry_set_perm(entry, S_ISDIR(st.st_mode) ? 0755 : (st.st_mode & 0755));
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    // Only whole seconds are stored; WriteEntry sets these times on the unpacked files.
    archive_entry_set_mtime(entry, st.st_mtime, 0);
    // The owner names are fixed, so the archive does not carry the packer's user.
    archive_entry_set_uname(entry, "root");
    archive_entry_set_gname(entry, "root");
    const int rc = archive_write_header(a.get(), entry);
    archive_entry_free(entry);
    // Folders and empty files have no data to write.
    if (rc != ARCHIVE_OK ||
        (!content.empty() && archive_write_data(a.get(), content.data(), content.size()) !=
                                 static_cast<la_ssize_t>(content.size()))) {
      result.message = "無法寫入升級套件：" + name;
      return result;
    }
    result.entries.push_back(name);
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    result.message = "無法完成升級套件";
    return result;
  }
  std::string error;
  // The package is written before its signature, and the signature covers exactly the bytes that
  // were written.
  if (!WriteFileAtomically(out, bytes, &error) ||
      !WriteFileAtomically(SignaturePath(out), SignatureText(bytes, secret) + "\n", &error)) {
    result.message = "無法寫入升級套件：" + error;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace duvo::upgrade
