// The bank's answer to an authorization file our own writer made: the header turned into an
// answer, every detail given a verification date, a reply code and a fee, through the same field
// tables the writer and the reader use. Tests of the result import, the queries and the logs
// start from real requests and what an import really leaves.
#ifndef DUVO_TESTS_SUPPORT_AUTH_ANSWERS_H_
#define DUVO_TESTS_SUPPORT_AUTH_ANSWERS_H_

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "authorization/auth_file.h"
#include "core/clock.h"
#include "core/db/connection.h"
#include "core/fixed_record.h"

namespace duvo::testing {

// Puts `value` (already as wide as the field) into the named field of a record.
inline void SetAuthField(std::string& record, const RecordLayout& layout, const char* field,
                         const std::string& value) {
  const std::size_t index = layout.Index(field);
  if (value.size() != layout[index].width) throw std::logic_error("width of " + std::string(field));
  record.replace(layout.Offset(index), value.size(), value);
}

// The lines of a file without their CR LF.
inline std::vector<std::string> AuthFileLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

inline std::string JoinAuthLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The answer to a request file: reply i goes to the i-th detail ("00" for details beyond the
// list), verified on `verify_date` (ROC yyyMMdd) for a fee of `fee` (three digits).
inline std::string AnswerAuthFile(const std::string& request_bytes,
                                  const std::vector<std::string>& replies,
                                  const std::string& verify_date = "1151215",
                                  const std::string& fee = "012") {
  std::vector<std::string> lines = AuthFileLines(request_bytes);
  if (lines.size() < 3) throw std::logic_error("not an authorization file");
  SetAuthField(lines.front(), authorization::AuthHeaderLayout(), "direction", "2");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const RecordLayout& detail = authorization::AuthDetailLayout();
    SetAuthField(lines[i], detail, "verify_date", verify_date);
    SetAuthField(lines[i], detail, "reply", i - 1 < replies.size() ? replies[i - 1] : "00");
    SetAuthField(lines[i], detail, "fee", fee);
  }
  return JoinAuthLines(lines);
}

// Sends every unverified member of the company (new customers, any group) in one batch for the
// transfer date (ROC), written to `folder`/FSCDF.TXT, then imports the bank's answer: `replies`
// gives the reply code by customer number; the requests of customers not named get no answer.
// Returns the batch id. Throws std::runtime_error when the writer or the import refuses.
std::string SendAndAnswer(db::Connection& pub, db::Connection& data,
                          const std::filesystem::path& folder, const Clock& clock,
                          const std::map<std::string, std::string>& replies,
                          const std::string& transfer_date = "1151214");

}  // namespace duvo::testing

#endif  // DUVO_TESTS_SUPPORT_AUTH_ANSWERS_H_
