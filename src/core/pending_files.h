// Bank files whose database change is committed before the file is renamed into place. The
// record of such a file is written in the same transaction as the change, and removed once the
// file is in place; a crash in between leaves the record, and the next start finishes the file
// from it or, when the file is lost, names the batch to make again.
#ifndef DUVO_CORE_PENDING_FILES_H_
#define DUVO_CORE_PENDING_FILES_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/db/connection.h"

namespace duvo {

inline constexpr char kPendingFileTable[] = "PENDINGFILE";

// The two files handed to the bank under a batch: they differ in the clerk's word for them and
// in the window that makes a lost one again.
enum class BankFileKind { kDebit, kAuthorization };

struct PendingFile {
  std::filesystem::path temp;    // the synced temporary file
  std::filesystem::path target;  // where it goes
  std::uint64_t size = 0;
  std::string digest;  // SHA-256 of the finished bytes, hex
  std::string batch;   // the batch: what a clerk re-makes when the file is lost
  BankFileKind kind = BankFileKind::kDebit;
};

// The size and SHA-256 (hex) of a file's bytes. False when it cannot be read.
bool DigestFile(const std::filesystem::path& path, std::uint64_t* size, std::string* digest);

// Records the file inside the caller's open transaction.
void RecordPendingFile(db::Connection& data, const PendingFile& file);
// The file is in place (or given up): its record goes.
void ForgetPendingFile(db::Connection& data, const std::filesystem::path& temp);
// A batch made again replaces its lost file.
void ForgetPendingBatch(db::Connection& data, const std::string& batch, BankFileKind kind);

std::vector<PendingFile> ListPendingFiles(db::Connection& data);

// The message for a batch whose file is lost.
std::string LostFileNotice(const PendingFile& file);
// The message for a file finished at start.
std::string FinishedFileNotice(const PendingFile& file);

struct PendingFileRecovery {
  std::vector<std::string> notices;              // for the clerk, in order
  std::set<std::filesystem::path> still_needed;  // temporary files kept for a later try
  std::set<std::filesystem::path> folders;       // where the files were to go
};

// Finishes the pending files of a company database: a whole temporary file (size and digest
// as recorded) is renamed into place; a target already holding those bytes is taken as done; a
// file found nowhere gets LostFileNotice, every start, until its batch is made again.
void FinishPendingFiles(db::Connection& data, PendingFileRecovery* recovery);

// Removes the program's own temporary bank files ("." + "ACMPAY…txt" or "FSCDF…TXT" +
// ".tmp-XXXXXX", holding records or nothing yet) in a folder, except those in `keep`: what a
// crashed writer left. One changed within `min_age` or locked may still be written by a running
// program and stays. Returns how many went.
std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                      const std::set<std::filesystem::path>& keep,
                                      std::chrono::seconds min_age);

}  // namespace duvo

#endif  // DUVO_CORE_PENDING_FILES_H_
