// The contact details the About window shows and an administrator may edit (table XMLDef: one
// row, made at installation).
#ifndef DUVO_ACCESS_CONTACT_INFO_H_
#define DUVO_ACCESS_CONTACT_INFO_H_

#include <string>

#include "core/db/connection.h"

namespace duvo {

struct ContactInfo {
  std::string XTEL;    // telephone
  std::string XFAX;    // mobile
  std::string XMEMO3;  // contact person
  std::string XEMAIL;
  std::string XMEMO1;
  std::string XMEMO2;  // operating system note
  std::string XADDR;
  friend bool operator==(const ContactInfo&, const ContactInfo&) = default;
};

// The stored details, trimmed; all empty when the row is missing.
[[nodiscard]] ContactInfo LoadContactInfo(db::Connection& pub);
// Replaces the details, making the row first when an old installation lacks it.
void SaveContactInfo(db::Connection& pub, const ContactInfo& info);

}  // namespace duvo

#endif  // DUVO_ACCESS_CONTACT_INFO_H_
