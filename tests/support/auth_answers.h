// The round trip of an authorization batch for tests: the members are sent to the bank through
// the program's own writer, and the bank's answer file is made from the very records sent, so
// queries and logs can be checked against what an import really leaves.
#ifndef DUVO_TESTS_SUPPORT_AUTH_ANSWERS_H_
#define DUVO_TESTS_SUPPORT_AUTH_ANSWERS_H_

#include <filesystem>
#include <map>
#include <string>

#include "core/clock.h"
#include "core/db/connection.h"

namespace duvo::testing {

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
