// Upgrade packages: a tar or zip archive with a detached Ed25519 signature beside it (the
// package file's name + ".sig"). The signature is checked against the installation's trusted
// keys before the archive is opened at all; an archive that fails, or holds an entry that could
// reach outside the folder it is unpacked into, is refused whole and nothing is written.
// Nothing in a package is ever run: its program files are copied, its scripts are read.
#ifndef DUVO_UPGRADE_PACKAGE_H_
#define DUVO_UPGRADE_PACKAGE_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace duvo::upgrade {

// The file that carries the signature of `package`.
std::filesystem::path SignaturePath(const std::filesystem::path& package);

struct KeyPair {
  std::string public_text;  // the public key as one line of text (base64 of 32 bytes)
  std::string secret;       // the 64 raw bytes of the secret key
};
KeyPair GenerateKeyPair();

// Writes the secret key (mode 0600, a new file only: an existing key is never overwritten) and
// gives back the public key's text. False with the reason.
bool WriteSecretKeyFile(const std::filesystem::path& path, std::string* public_text,
                        std::string* error);
// Reads a secret key file; false with the reason.
bool ReadSecretKeyFile(const std::filesystem::path& path, std::string* secret, std::string* error);

// The public keys of a setting: texts separated by commas, blanks ignored. Texts that are not a
// key are left out and named in `bad`.
std::vector<std::string> ParsePublicKeys(std::string_view setting,
                                         std::vector<std::string>* bad = nullptr);
// The keys an installation trusts: the keys of its [UPGRADEPUBKEYS] setting when that names
// anything; the key built into the program only when the setting is blank. Entries that are not
// a key are left out and named in `bad`; when none is a key, nothing is trusted.
std::vector<std::string> TrustedKeys(std::string_view setting,
                                     std::vector<std::string>* bad = nullptr);
// The key built into the program (a build setting).
std::string BuiltInPublicKey();

// Signs bytes (detached); the signature file holds it as one line of base64.
std::string SignatureText(std::string_view bytes, const std::string& secret);
// True when the signature text is a valid signature of bytes by one of the keys.
bool VerifySignature(std::string_view bytes, std::string_view signature_text,
                     const std::vector<std::string>& public_keys);

struct PackResult {
  bool ok = false;
  std::string message;
  std::vector<std::string> entries;  // archive paths, in the order written
};
// Packs a folder laid out as a package (Version.txt, Update/...) into a gzip-compressed tar at
// `out` and writes its signature beside it. Links and special files in the folder are refused.
PackResult PackFolder(const std::filesystem::path& from, const std::string& secret,
                      const std::filesystem::path& out);

struct UnpackResult {
  bool ok = false;
  bool refused = false;  // the package was refused: signature, layout or an unsafe entry
  std::string message;
};
// Verifies the package, then unpacks it into `dest`: its Version.txt to dest/Version.txt and its
// Update/ tree to dest/Update/ (replacing what an earlier package left there). The archive is
// first written into a staging folder inside `dest`; only a package read to its end without a
// refusal takes the place of the old one, so a refusal leaves `dest` as it was.
UnpackResult UnpackPackage(const std::filesystem::path& package,
                           const std::vector<std::string>& public_keys,
                           const std::filesystem::path& dest);

// The name check every entry goes through: relative, no "." or ".." part, no empty part, and
// inside Version.txt or Update/. Empty when it passes, else why not.
std::string CheckEntryPath(std::string_view path);

}  // namespace duvo::upgrade

#endif  // DUVO_UPGRADE_PACKAGE_H_
