/*
 * Tests that database files built from the schema declarations match them, and that the lookups
 * into those declarations work. For each kind of file, a new file is opened in a temporary
 * directory and must reach the latest schema version. Every declared table must then hold exactly
 * its declared columns. A hand-kept list of columns that other code uses by name must also be
 * present, so those columns cannot be lost from the declarations unnoticed. Further tests check
 * two uniqueness rules, a boolean default, and case-insensitive lookup of tables and columns.
 */
#include "core/db/schema.h"

#include <gtest/gtest.h>

#include <set>

#include "core/db/migrations.h"
#include "core/db/sqlite_connection.h"
#include "shared/strings.h"
#include "support/temp_dir.h"

namespace duvo::db {
namespace {

using duvo::testing::TempDir;

// Folds each name to ASCII upper case into a set, so comparisons ignore both case and order; for
// example {"ctid", "CTID", "CtName"} becomes {"CTID", "CTNAME"}, and a duplicate that differs only
// in case collapses into one entry.
std::set<std::string> Upper(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert(ToUpperAscii(n));
  return out;
}

// Columns that the windows, files and rules of the program read or write by name; a file must
// carry every one of them.
const struct {
  // One entry per table: the kind of file it belongs to, the table name as the program spells it
  // (mixed case such as "WkAcmSet" is allowed, since every comparison goes through upper case),
  // and the columns it must carry.
  DbKind kind;
  const char* table;
  std::vector<std::string> columns;
} kNamedColumns[] = {
    {DbKind::kPublic, "UserInfo", {"UID", "UNAME", "UPASSWORD", "UPASSWORD1", "UDATE", "UADMFG",
                                   "UCOID", "UALOGINDT", "UALOGINFG", "UALOGERROR"}},
    {DbKind::kPublic, "URight", {"URUID", "URCOID", "URSYSNEW", "URPFNEW", "URPFAPROVE",
                                 "URSYSMOD", "URSYSQRY", "URSYSACC", "URPFMOD", "URPFQRY"}},
    {DbKind::kPublic, "URPassword", {"PWLENGTH", "PWDAYCHK", "PWDAY", "PWERRORCHK", "PWERROR",
                                     "PWEQUAL", "PWUPPLOW"}},
    {DbKind::kPublic, "Company", {"COID", "CONAME", "CORMBRNO", "COIDNO", "COCPNO", "COEDICODE",
                                  "COBUSCODE", "COCPNO2", "COCKTYPE", "COBACKUP", "COEBANK"}},
    {DbKind::kPublic, "BANKID", {"BKID", "BKBRANCH", "BKNAME", "BKSHORTNAME", "BKADDR", "BKBRTEL",
                                 "BKPKEY"}},
    {DbKind::kPublic, "ACMPAYTYPE", {"TYPE", "TYPEHINT", "TYPEINDEX"}},
    {DbKind::kPublic, "ACMPAYCODE", {"CODE", "CODEHINT", "CODEINDEXKEY"}},
    {DbKind::kPublic, "BUSSINESSCODE", {"BUSSINESSCODE", "CODEHINT"}},
    {DbKind::kPublic, "Holiday", {"HLDMMDD", "HLDMSG"}},
    {DbKind::kPublic, "Remark", {"REPKEY", "REMARK", "RECODE", "REMSG"}},
    {DbKind::kPublic, "DUVOERRCODE", {"MTYPE", "MCODE", "MMSG"}},
    {DbKind::kPublic, "TnsTemp", {"TPType", "TPTypeDoc", "TPFilePath", "TPFixVar", "TPSepFmt",
                                  "TPDelFmt", "TPDateFmt", "TPDateDel", "TPTitleFg", "TPWKSHT",
                                  "TPTitleLine", "TPDataLine"}},
    {DbKind::kPublic, "TnsFmt", {"TFType", "TFPKEY", "TFFldNameWK", "TFFldNameMsg", "TFNUM",
                                 "TFDATATYPE", "TFEmptyFg"}},
    {DbKind::kPublic, "TnsDef", {"TDType", "TDTypeDoc", "TDSNo", "TDFldName", "TDFldSource",
                                 "TDNum", "TDDataType", "TDEmptyFg", "TDActiveFg", "TDSetFg"}},
    {DbKind::kPublic, "TxtXlsDef", {"TXType", "TXFldSNo", "TXFldSource", "TXFldSourceMsg", "TXNum"}},
    {DbKind::kPublic, "XMLDef", {"XTEL", "XFAX", "XEMAIL", "XMEMO1", "XMEMO2", "XMEMO3", "XADDR"}},
    {DbKind::kPublic, "PostalCode", {"PCCODE", "PCCOUNTY"}},
    {DbKind::kPublic, "PHRASE", {"PHTYPE", "PHCODE", "PHMSG"}},
    {DbKind::kData, "CTBASE", {"CTPKEY", "CTKEYDATE", "CTGRP", "CTGRPNAME", "CTID", "CTNAME",
                               "CTIDNO", "CTBKID1", "CTBRID1", "CTACNO1", "CTACNONAME1", "CTMAIL1",
                               "CTMAIL2", "CTADDRNOM", "CTADDRMAIL", "CTAPPFG", "CTUPDATEDATE"}},
    {DbKind::kData, "ACSF", {"ACSFCTID", "ACSFYEAR", "ACSFTRNO", "ACSFPATCHNO", "ACSFAPROACT",
                             "ACSFAPRODATE", "ACSFSTAT", "ACSFSTATMSG", "ACSFAPROFEE",
                             "ACSFFILESTAT"}},
    {DbKind::kData, "ACMPAY", {"APDSEQ", "APDCOMNO", "APDKEYDATE", "APDPAYDATE", "APDCTID",
                               "APDCASH", "APDCROSSNO", "APDDUEDATE", "APDCANDUE", "APDSTAT",
                               "APDCOPYDATE", "APDPATCHNO", "APDTRNNO", "APDBKTRNNO", "APDRSCODE",
                               "APDSTATMSG", "APDRSPAYDATE", "APDFEE1", "APDFEE5"}},
    {DbKind::kData, "ACMPATCHNO", {"PAYDATE", "MEMO", "PATCHNO", "TRNNO"}},
    {DbKind::kData, "GRPDefine", {"GRPCODE", "GRPNAME"}},
    {DbKind::kData, "GRPKEYSET", {"PKIND", "GRPCODE", "SETID", "REMARK"}},
    {DbKind::kData, "CTGRP", {"GRPCODE", "CTID"}},
    {DbKind::kData, "CTGRPDETAIL", {"GRPCODE", "CTID", "KEYDATE", "PAYTYPE", "VerifyFg",
                                    "CopyEDFg", "OldCustFg", "RECODE", "REMSG", "REDATE", "REPNO"}},
    {DbKind::kData, "KEYSET", {"PKIND", "SETID", "SETNAME", "TRNTYPE", "PAYTYPE", "PAYCODE",
                               "ACTIN"}},
    {DbKind::kData, "ACCOUNT", {"AMACNO", "AMNAME", "AMSELF", "AMBKIN"}},
    {DbKind::kData, "SEQNO", {"SENAME", "SENO"}},
    {DbKind::kData, "OPLOG", {"PKIND", "USERID", "WKNAME", "WKMSG", "OPDT", "GRPCODE", "PAYTYPE",
                              "CTID"}},
    {DbKind::kWork, "WKACMPAY", {"WKACTIVE", "WKSEQNO", "WKBRIDOUT", "WKBRIDIN", "WKDETAILSPACE",
                                 "WKVERIFYMSG", "WKFEE1", "WKFEE5", "WKCOMEFROM", "WKPATCHNO"}},
    {DbKind::kWork, "WkAcmSet", {"WKCODE", "WKCODEHINT"}},
    {DbKind::kWork, "WKACSF", {"WKINDEXKEY", "WKAPROBKBRNAME", "WKCTKEYDATE", "WKFEE", "WKSDATE",
                               "WKYEAR", "WKCUSCODE1", "WKCUSCODE2"}},
    {DbKind::kWork, "WKCTGRP", {"WKGRPCODE", "WKCTID", "WKDELETEDFg", "WKFLITERED1",
                                "WKFLITERED2"}},
    {DbKind::kWork, "Wkct", {"WKPKEY", "WKErrMsg", "WKADDRNOT", "WKBKIN", "WKBRIN", "WKACNOIN",
                             "WKMOBILE2"}},
    {DbKind::kWork, "WKAP", {"WKADDRTAX", "WKBKID", "WKCKID", "WKTXNO", "WKKEY"}},
    {DbKind::kWork, "WKPRND", {"WKSNO", "WKMAILNO", "WKKEY"}},
    {DbKind::kWork, "WKTnsFmtS", {"WKPKEY", "WKFldSNo", "WKFldSource", "WKFldSourceMsg", "WKNum"}},
    {DbKind::kWork, "WKTnsFmtD", {"WKFldName", "WKEmptyFgMsg", "WKActiveFgMsg"}},
    {DbKind::kWork, "WKUser", {"WKID", "WKNAME", "WKCOID"}},
};

TEST(SchemaTest, CreatedFilesCarryEveryNamedColumn) {
  TempDir dir;
  // Each kind of file is given its own file, named after DbKindName, in the same temporary
  // directory, so no kind ever opens another kind's file.
  for (DbKind kind : {DbKind::kPublic, DbKind::kData, DbKind::kWork}) {
    auto c = OpenDatabase(kind, dir / (std::string(DbKindName(kind)) + ".db"), "",
                          MigrationContext{"20261212"}, true);
    EXPECT_EQ(ReadSchemaVersion(*c), LatestSchemaVersion(kind));
    for (const TableDef& table : Tables(kind)) {
      std::set<std::string> declared;
      for (const ColumnDef& col : table.columns) declared.insert(ToUpperAscii(col.name));
      // Set equality fails both when the file lacks a declared column and when it has an extra
      // column that no declaration names; streaming the table name into the check labels which
      // table differed.
      EXPECT_EQ(Upper(c->TableColumns(table.name)), declared) << table.name;
    }
    // This check does not depend on the declarations, unlike the one above: a column dropped or
    // renamed in the schema would still pass the declared-versus-created comparison, but it fails
    // here.
    for (const auto& expected : kNamedColumns) {
      if (expected.kind != kind) continue;
      // A table missing from the file gives an empty set here, so every one of its listed columns
      // is reported separately rather than the test stopping at the first.
      std::set<std::string> present = Upper(c->TableColumns(expected.table));
      for (const std::string& column : expected.columns) {
        EXPECT_TRUE(present.count(ToUpperAscii(column))) << expected.table << "." << column;
      }
    }
  }
}

// Inserting the same key twice must raise Error; this holds only if the created file has a unique
// index on CTBASE.CTID and on ACMPAY.APDSEQ.
TEST(SchemaTest, CustomerNumbersAndDebitRecordNumbersAreUnique) {
  TempDir dir;
  auto c = OpenDatabase(DbKind::kData, dir / "Data01.db", "", MigrationContext{"20261212"}, true);
  // Only CTID is supplied, so every other column takes its default; the boolean check at the end
  // reads CTAPPFG from this row.
  c->Execute("INSERT INTO CTBASE (CTID) VALUES ('A010000001')");
  EXPECT_THROW(c->Execute("INSERT INTO CTBASE (CTID) VALUES ('A010000001')"), Error);
  c->Execute("INSERT INTO ACMPAY (APDSEQ) VALUES ('202612120001')");
  EXPECT_THROW(c->Execute("INSERT INTO ACMPAY (APDSEQ) VALUES ('202612120001')"), Error);
  // Booleans are 0/1 and never NULL.
  EXPECT_EQ(c->Scalar("SELECT CTAPPFG FROM CTBASE").AsText(), "0");
}

// Lookup by name ignores case, and it stays within the tables of the kind that is asked for.
TEST(SchemaTest, ScratchTableNamesResolveWithoutRegardToCase) {
  EXPECT_NE(FindTable(DbKind::kWork, "WKACMPAY"), nullptr);
  EXPECT_NE(FindTable(DbKind::kWork, "wkacmpay"), nullptr);
  // CTBASE is declared only for Data files, so looking it up among the Work tables must return
  // nullptr.
  EXPECT_EQ(FindTable(DbKind::kWork, "CTBASE"), nullptr);
  // The lower-case "ctid" must also resolve through FindColumn, so column lookup ignores case too;
  // the test then expects CTID's declared width to be 20 characters.
  EXPECT_EQ(FindTable(DbKind::kData, "CTBASE")->FindColumn("ctid")->width, 20);
}

}  // namespace
}  // namespace duvo::db
