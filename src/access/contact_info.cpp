/*
 * Reads and writes the one row of contact details in XMLDef. LoadContactInfo takes the first row
 * and trims each field. SaveContactInfo, in one immediate transaction, inserts a blank row when
 * the table is empty and then updates every row, so repeated saves keep a single row.
 */
#include "access/contact_info.h"

#include <memory>

#include "shared/strings.h"

namespace duvo {

ContactInfo LoadContactInfo(db::Connection& pub) {
  std::unique_ptr<db::Row> row = pub.QueryOne("SELECT * FROM XMLDef");
  if (!row) return {};
  return {Trim(row->Text("XTEL")),   Trim(row->Text("XFAX")),   Trim(row->Text("XMEMO3")),
          Trim(row->Text("XEMAIL")), Trim(row->Text("XMEMO1")), Trim(row->Text("XMEMO2")),
          Trim(row->Text("XADDR"))};
}

void SaveContactInfo(db::Connection& pub, const ContactInfo& info) {
  db::Transaction tx(pub, db::TxMode::kImmediate);
  if (pub.Scalar("SELECT COUNT(*) FROM XMLDef").AsInt() == 0) {
    pub.Execute("INSERT INTO XMLDef (XTEL) VALUES ('')");
  }
  pub.Execute(
      "UPDATE XMLDef SET XTEL = ?, XFAX = ?, XMEMO3 = ?, XEMAIL = ?, XMEMO1 = ?, XMEMO2 = ?, "
      "XADDR = ?",
      {info.XTEL, info.XFAX, info.XMEMO3, info.XEMAIL, info.XMEMO1, info.XMEMO2, info.XADDR});
  tx.Commit();
}

}  // namespace duvo
