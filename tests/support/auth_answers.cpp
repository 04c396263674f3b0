/*
 * Sends a real authorization batch for the members SelectMembers picks under default criteria,
 * then writes and imports a bank answer built from the file that was sent. Each detail line of
 * that file is read back through the detail layout. Only lines whose id number belongs to a
 * customer in `replies` are kept; each gets that reply and a fixed verification date and is
 * rebuilt with the same layout. A header with direction "2" and a trailer counting the kept
 * details frame them. A refusal from the writer, a record builder or the import throws.
 */
#include "support/auth_answers.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "authorization/auth_file.h"
#include "authorization/auth_result.h"
#include "authorization/auth_send.h"
#include "core/app_state.h"
#include "core/fixed_record.h"
#include "core/statements.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::testing {

namespace {

// Unwraps a built record; an empty optional means BuildRecord refused, and the thrown message
// lists its field problems.
std::string Built(const std::optional<std::string>& record,
                  const std::vector<FieldProblem>& problems) {
  if (!record) throw std::runtime_error("answer record: " + ProblemWords(problems));
  return *record;
}

}  // namespace

std::string SendAndAnswer(db::Connection& pub, db::Connection& data,
                          const std::filesystem::path& folder, const Clock& clock,
                          const std::map<std::string, std::string>& replies,
                          const std::string& transfer_date) {
  const std::filesystem::path sent = folder / authorization::kAuthFileName;
  const authorization::AuthBatchResult batch = authorization::WriteNewAuthBatch(
      data, {"1A000001", "0012"}, transfer_date,
      authorization::SelectMembers(data, authorization::MemberCriteria{}), sent, clock);
  if (!batch.ok) throw std::runtime_error("batch: " + batch.message);

  // The bank names no customer: its answers are told apart by the number that was sent.
  std::map<std::string, std::string> by_id_no;
  for (const auto& [customer, reply] : replies) by_id_no[CustomerIdNo(data, customer)] = reply;

  const RecordLayout& detail = authorization::AuthDetailLayout();
  std::vector<std::string> answers;
  std::istringstream lines(ReadFile(sent));
  std::string line;
  std::size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // A CR left by getline from a CR LF ending is dropped before the line is parsed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    RecordValues values;
    // Only detail records (first byte '2') are answered; a line for which ReadRecord returns true
    // is skipped.
    if (line.empty() || line[0] != '2' || ReadRecord(detail, line, number, &values)) continue;
    FieldValues answer;
    for (std::size_t i = 0; i < detail.size(); ++i) {
      // Fields with an empty name are not copied into the answer.
      if (*detail[i].name) answer[detail[i].name] = values[i];
    }
    const auto reply = by_id_no.find(Trim(answer["id_no"]));
    // Customers left out of `replies` get no answer line, so the trailer count shrinks: three sent
    // details with replies for two give a trailer of 2.
    if (reply == by_id_no.end()) continue;
    answer["reply"] = reply->second;
    answer["verify_date"] = "1151215";
    std::vector<FieldProblem> problems;
    answers.push_back(Built(BuildRecord(detail, answer, problems), problems));
  }
  std::vector<FieldProblem> problems;
  std::string file = Built(BuildRecord(authorization::AuthHeaderLayout(),
                                       FieldValues{{"home_bank", HomeBankCode()},
                                                   {"transfer_date", transfer_date},
                                                   {"direction", "2"}},
                                       problems),
                           problems) +
                     "\r\n";
  for (const std::string& a : answers) file += a + "\r\n";
  file += Built(authorization::BuildAuthTrailer(answers.size(), problems), problems) + "\r\n";
  const std::filesystem::path answer_path = folder / "FSCDF_ANSWER.TXT";
  WriteFile(answer_path, file);
  const authorization::AuthResultImport imported = authorization::ImportAuthResult(
      pub, data, answer_path, {"ADMIN", clock}, [](const authorization::AuthResultLine&) {});
  if (!imported.ok) throw std::runtime_error("answer: " + imported.message + " " + imported.detail);
  return batch.batch;
}

}  // namespace duvo::testing
