// The debit commands of duvo-cli: upload file, re-make, bank result import, listing.
#ifndef DUVO_APP_CLI_DEBIT_H_
#define DUVO_APP_CLI_DEBIT_H_

#include <string>

#include "app/cli_login.h"

namespace duvo::cli {

struct DebitUploadOptions {
  std::string pay_date;  // ROC yyymmdd or yyy/mm/dd
  std::string groups;    // FROM:TO
  std::string customers;
  bool allow_overdue = false;
  std::string out;
};
int RunDebitUpload(Session& session, const CliLogin& login, const DebitUploadOptions& options,
                   const Clock& clock);

int RunDebitRemake(Session& session, const CliLogin& login, const std::string& copy_date,
                   const std::string& batch, const std::string& out);

int RunDebitImportResult(Session& session, const CliLogin& login, const std::string& file);

int RunDebitList(Session& session, const CliLogin& login, const std::string& pay_date);

}  // namespace duvo::cli

#endif  // DUVO_APP_CLI_DEBIT_H_
