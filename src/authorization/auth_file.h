// The authorization file exchanged with the bank: fixed 150-byte Big5 records, one header, the
// requests, one trailer. The bank answers in the same layout, so the same three field tables
// serve the writer and the reader of its reply.
#ifndef DUVO_AUTHORIZATION_AUTH_FILE_H_
#define DUVO_AUTHORIZATION_AUTH_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/fixed_record.h"

namespace duvo::authorization {

inline constexpr std::size_t kAuthRecordLength = 150;
inline constexpr char kAuthFileName[] = "FSCDF.TXT";
// The receiving unit of every authorization file.
inline constexpr char kReceivingUnit[] = "950";

const RecordLayout& AuthHeaderLayout();
const RecordLayout& AuthDetailLayout();
const RecordLayout& AuthTrailerLayout();

// One request as it goes into a detail record. Codes, not the list's words: source "1" batch,
// "2" counter, "9" old customer; transaction type "1" add, "2" delete, "3" confirm.
struct AuthDetail {
  std::string source;
  std::string batch;  // transfer date (ROC, 7 digits) + batch digit
  std::string home_branch;
  std::string company_code;
  std::string year;  // ROC year of the serial
  std::string serial;
  std::string pay_type;
  std::string bank;
  std::string branch;
  std::string account;
  std::string id_no;
  std::string submit_date;  // expected submission date, ROC yyyMMdd
  std::string trn_type;
  std::string remark;
};

// The records without their line end; nothing when a value does not fit its field (the problems
// say which), never a cut value.
[[nodiscard]] std::optional<std::string> BuildAuthHeader(const std::string& transfer_date,
                                                         std::vector<FieldProblem>& problems);
[[nodiscard]] std::optional<std::string> BuildAuthDetail(const AuthDetail& detail,
                                                         std::vector<FieldProblem>& problems);
[[nodiscard]] std::optional<std::string> BuildAuthTrailer(std::size_t count,
                                                          std::vector<FieldProblem>& problems);

}  // namespace duvo::authorization

#endif  // DUVO_AUTHORIZATION_AUTH_FILE_H_
