// What the mailing prints are made of, built by the domain and painted by the label sheet and the
// registered-mail form: plain text, no Qt, so the domain can build them.
#ifndef DUVO_REPORT_MAIL_DOCUMENTS_H_
#define DUVO_REPORT_MAIL_DOCUMENTS_H_

#include <string>
#include <vector>

namespace duvo::report {

// One address label.
struct LabelText {
  std::string postal_code, address, name, contact;
};

// One line of the registered-mail list.
struct MailFormLine {
  std::string sequence;     // "01" ... "20"
  std::string mail_number;  // empty: written by hand
  std::string name;
  std::vector<std::string> address_lines;  // already cut to the column's bytes
};

struct RegisteredMailForm {
  std::string sender_name, sender_address, sender_telephone;
  std::vector<MailFormLine> lines;  // twenty per page
};

}  // namespace duvo::report

#endif  // DUVO_REPORT_MAIL_DOCUMENTS_H_
