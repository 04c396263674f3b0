// The read-back check of the debit upload file (the file just written is read again through the
// bank's field tables and compared with the records that were meant to go), and the list of the
// file register as the register window prints it.
#ifndef DUVO_DEBIT_FILE_REGISTER_H_
#define DUVO_DEBIT_FILE_REGISTER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_register.h"
#include "core/line_reader.h"
#include "core/spreadsheet_writer.h"
#include "debit/work_lists.h"
#include "report/report_document.h"

namespace duvo::debit {

// The records of an upload file (header, details, trailer) as read back: each detail's
// transaction number and amount in cents (the whole field), the trailer's count and total in cents. Nothing, with
// `why`, when a record does not read.
std::optional<ReadBackContent> ReadUploadBack(const std::filesystem::path& path, std::string* why);

// Nothing when the file holds exactly what was meant (amounts in whole dollars, compared with the
// files' cents fields), else the message that stops the run. The file is read line by line and
// compared as it goes, never held whole.
// What an upload file is meant to hold, kept compact (a batch may hold a million records): each
// detail's transaction number and amount in whole dollars, and the trailer's count and total.
class UploadMeant {
 public:
  void Add(std::string_view trn_no, std::int64_t dollars) {
    keys_.append(trn_no);
    ends_.push_back(static_cast<std::uint32_t>(keys_.size()));
    amounts_.push_back(dollars);
  }
  std::size_t size() const { return amounts_.size(); }
  std::string_view key(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(keys_).substr(begin, ends_[i] - begin);
  }
  std::int64_t amount(std::size_t i) const { return amounts_[i]; }

  std::int64_t count = 0;
  std::int64_t total = 0;

 private:
  std::string keys_;
  std::vector<std::uint32_t> ends_;
  std::vector<std::int64_t> amounts_;
};

// With `digest`, the file's size and SHA-256 as it was read back go there (when it reads back as
// meant): the upload registers the file with them instead of reading it once more.
std::optional<std::string> CheckUploadReadBack(const std::filesystem::path& path,
                                               const UploadMeant& meant,
                                               FileDigest* digest = nullptr);

// The cells of a register row as the window and its outputs show them: time (ROC "yyy/mm/dd
// hh:mm:ss"), kind, file name, batch, date (ROC), records, total, user, outcome, SHA-256, full
// path, message.
std::vector<std::string> FileRegisterCells(const FileEntry& entry);
// The column captions of those cells.
const std::vector<std::string>& FileRegisterCaptions();

// The printed register list of the rows, with their count.
report::ReportDocument FileRegisterReport(const std::vector<FileEntry>& rows,
                                          const ReportHeading& heading);
SheetLayout FileRegisterSheet(const std::vector<FileEntry>& rows, const std::string& today_roc);
// The rows as a fixed-width Big5 text file. False with the message when it could not be written;
// on success the message is the one to show.
bool WriteFileRegisterText(const std::vector<FileEntry>& rows, const std::filesystem::path& path,
                           const std::string& today_roc, std::string* message);

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_FILE_REGISTER_H_
