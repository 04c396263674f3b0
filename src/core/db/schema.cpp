/*
 * Describes the tables of the three kinds of database (shared, company data and work) as lists of
 * column and index definitions, and turns a definition into the SQL that creates it for a given
 * engine. Each kind's list is built once, with the upgrade record table appended, and kept in a
 * function-local static that Tables hands out. FindTable and TableDef::FindColumn look names up in
 * those lists without regard to the case of ASCII letters. CreateTableStatements asks the dialect
 * for each column's type and for an optional row id column. It returns the table statement first
 * and then one statement per index, in the order they are declared.
 */
#include "core/db/schema.h"

#include "core/db/dialect.h"
#include "shared/strings.h"

namespace duvo::db {
namespace {

// Short builders that keep the long table lists readable. A text column given no width passes 0,
// and the dialect's ColumnTypeSql decides what SQL that becomes on each engine; the other kinds
// always carry width 0.
ColumnDef T(const char* name, int width = 0) { return {name, ColumnType::kText, width}; }
ColumnDef I(const char* name) { return {name, ColumnType::kInteger, 0}; }
ColumnDef B(const char* name) { return {name, ColumnType::kBoolean, 0}; }
ColumnDef R(const char* name) { return {name, ColumnType::kReal, 0}; }
ColumnDef A(const char* name) { return {name, ColumnType::kAutoNumber, 0}; }
// Ix declares a plain lookup index. Ux below declares a unique one, so the engine rejects a second
// row that repeats the values of all its columns.
IndexDef Ix(const char* name, std::vector<std::string> columns) {
  return {name, std::move(columns), false};
}
IndexDef Ux(const char* name, std::vector<std::string> columns) {
  return {name, std::move(columns), true};
}

// Print layouts: the positions of printed fields on pre-printed forms and mailing labels. The
// layout tables share one shape: a kind, an ordered list of fields with their place on the page.
std::vector<ColumnDef> LayoutFieldColumns(const char* p) {
  // Every layout field table has the same columns, told apart only by a prefix glued to each
  // suffix. LayoutFieldColumns("PF") gives PFTYPE, PFSNO, PFFLDNAME and so on, which is why the
  // PrnFmt index names PFTYPE and PFSNO. A new prefix or suffix must agree with any index that
  // names these columns.
  std::string s(p);
  auto c = [&s](const char* suffix) { return s + suffix; };
  return {{c("TYPE"), ColumnType::kText, 2},      {c("SNO"), ColumnType::kInteger, 0},
          {c("FLDNAME"), ColumnType::kText, 30},  {c("FLDMSG"), ColumnType::kText, 40},
          {c("X"), ColumnType::kReal, 0},         {c("Y"), ColumnType::kReal, 0},
          {c("LEN"), ColumnType::kInteger, 0},    {c("FONTSIZE"), ColumnType::kReal, 0},
          {c("PRINTFG"), ColumnType::kBoolean, 0}};
}

// The page half of a layout (page size, offsets, columns and rows of labels), built the same way:
// LayoutPageColumns("PT") gives PTTYPE, PTNAME, PTWIDTH and so on.
std::vector<ColumnDef> LayoutPageColumns(const char* p) {
  std::string s(p);
  auto c = [&s](const char* suffix) { return s + suffix; };
  return {{c("TYPE"), ColumnType::kText, 2},    {c("NAME"), ColumnType::kText, 40},
          {c("WIDTH"), ColumnType::kReal, 0},   {c("HEIGHT"), ColumnType::kReal, 0},
          {c("XOFFSET"), ColumnType::kReal, 0}, {c("YOFFSET"), ColumnType::kReal, 0},
          {c("COLS"), ColumnType::kInteger, 0}, {c("ROWS"), ColumnType::kInteger, 0}};
}

// The tables of the shared database that every company uses (users and their rights per company,
// companies, banks, codes and print layouts). A fresh vector is built on every call, so callers go
// through Tables, which builds it once.
std::vector<TableDef> PublicTables() {
  // Each entry is {table name, columns in table order, indexes}. Column order here is the order
  // CreateTableStatements writes them. Index names carry the table name so that they stay distinct
  // within one schema.
  return {
      {"UserInfo",
       {T("UID", 10), T("UNAME", 20), T("UPASSWORD"), T("UPASSWORD1"), T("UDATE", 8), B("UADMFG"),
        T("UCOID", 2), T("UALOGINDT", 19), B("UALOGINFG"), I("UALOGERROR")},
       {Ux("UserInfo_UID", {"UID"})}},
      {"URight",
       {T("URUID", 10), T("URCOID", 2), B("URSYSNEW"), B("URPFNEW"), B("URPFAPROVE"), B("URSYSMOD"),
        B("URSYSQRY"), B("URSYSACC"), B("URPFMOD"), B("URPFQRY")},
       {Ux("URight_User_Company", {"URUID", "URCOID"}), Ix("URight_Company", {"URCOID"})}},
      {"URPassword",
       {I("PWLENGTH"), B("PWDAYCHK"), I("PWDAY"), B("PWERRORCHK"), I("PWERROR"), B("PWEQUAL"),
        B("PWUPPLOW")},
       {}},
      {"Company",
       {T("COID", 2),      T("CONAME", 50),    T("CORMBRNO", 4),   T("COIDNO", 10),
        T("COCPNO", 8),    T("COBUSMAN", 50),  T("COOWNER", 50),   T("COTEL", 15),
        T("COEXT", 5),     T("COFAX", 15),     T("COADDRTAX", 50), T("COADDRMAIL", 50),
        B("COBACKUP"),     T("COEDICODE", 12), T("COBUSCODE", 3),  T("COCPNO2", 8),
        T("CORMACNO", 11), T("CORMNAME", 50),  T("CORMIDNO", 10),  T("COSABRNO", 4),
        T("COCKTYPE", 1),  T("COSACTNO"),      T("COCLNO"),        T("COTAXID"),
        T("COCTNO"),       T("COLOGFILE"),     T("COEBANK")},
       {Ux("Company_COID", {"COID"})}},
      {"BANKID",
       {A("BKPKEY"), T("BKID", 3), T("BKBRANCH", 4), T("BKNAME", 81), T("BKSHORTNAME", 40),
        T("BKADDR", 40), T("BKBRTEL", 15)},
       {Ix("BANKID_Bank_Branch", {"BKID", "BKBRANCH"}), Ix("BANKID_ShortName", {"BKSHORTNAME"})}},
      {"ACMPAYTYPE",
       {T("TYPE", 5), T("TYPEHINT", 40), I("TYPEINDEX")},
       {Ix("ACMPAYTYPE_TYPE", {"TYPE"})}},
      {"ACMPAYCODE",
       {T("CODE", 4), T("CODEHINT", 40), I("CODEINDEXKEY")},
       {Ix("ACMPAYCODE_CODE", {"CODE"})}},
      {"BUSSINESSCODE",
       {T("BUSSINESSCODE", 3), T("CODEHINT", 40)},
       {Ix("BUSSINESSCODE_CODE", {"BUSSINESSCODE"})}},
      {"Holiday", {T("HLDMMDD", 4), T("HLDMSG", 20)}, {Ix("Holiday_MMDD", {"HLDMMDD"})}},
      {"Remark", {A("REPKEY"), T("REMARK", 80), T("RECODE"), T("REMSG")}, {}},
      {"DUVOERRCODE",
       {T("MTYPE", 3), T("MCODE", 10), T("MMSG")},
       {Ix("DUVOERRCODE_Type_Code", {"MTYPE", "MCODE"})}},
      {"TnsDef",
       {T("TDType", 10), T("TDTypeDoc", 1), I("TDSNo"), T("TDFldName", 30), T("TDFldSource", 50),
        I("TDNum"), T("TDDataType", 10), B("TDEmptyFg"), B("TDActiveFg"), B("TDSetFg")},
       {Ix("TnsDef_Type", {"TDType", "TDSNo"})}},
      {"TnsFmt",
       {T("TFType", 10), I("TFPKEY"), T("TFFldNameWK", 30), T("TFFldNameMsg", 40), I("TFNUM"),
        T("TFDATATYPE", 10), B("TFEmptyFg")},
       {Ix("TnsFmt_Type", {"TFType", "TFPKEY"})}},
      {"TnsTemp",
       {T("TPType", 10), T("TPTypeDoc", 1), T("TPFilePath"), T("TPFixVar", 1), I("TPSepFmt"),
        I("TPDelFmt"), I("TPDateFmt"), T("TPDateDel", 1), B("TPTitleFg"), I("TPWKSHT"),
        I("TPTitleLine"), I("TPDataLine")},
       {Ux("TnsTemp_Type", {"TPType"})}},
      {"TxtXlsDef",
       {T("TXType", 10), I("TXFldSNo"), T("TXFldSource", 50), T("TXFldSourceMsg"), I("TXNum")},
       {Ix("TxtXlsDef_Type", {"TXType", "TXFldSNo"})}},
      {"XMLDef",
       {T("XTEL", 50), T("XFAX", 50), T("XEMAIL", 100), T("XMEMO1"), T("XMEMO2"), T("XMEMO3"),
        T("XADDR")},
       {}},
      {"PostalCode", {T("PCCODE", 5), T("PCCOUNTY", 40)}, {Ix("PostalCode_Code", {"PCCODE"})}},
      {"PHRASE",
       {T("PHTYPE", 2), T("PHCODE", 10), T("PHMSG", 80)},
       {Ix("PHRASE_Type_Code", {"PHTYPE", "PHCODE"})}},
      {"PrnFmt", LayoutFieldColumns("PF"), {Ix("PrnFmt_Type", {"PFTYPE", "PFSNO"})}},
      {"PrnTemp", LayoutPageColumns("PT"), {}},
      {"ckFmt", LayoutFieldColumns("CF"), {}},
      {"CkTemp", LayoutPageColumns("CT"), {}},
      {"TAXFMT", LayoutFieldColumns("TF"), {}},
      {"FRRate", {T("FRCURR", 3), T("FRDATE", 8), R("FRRATE")}, {}},
  };
}

// The tables of one company's database: customers, debit records and their results, batches, bank
// file bookkeeping, groups and key sets.
std::vector<TableDef> DataTables() {
  // ACMPAY's unique APDSEQ index makes a repeated sequence number fail on insert. The three-column
  // index on pay date, status and sequence serves lists of one day in sequence order.
  return {
      {"CTBASE",
       {A("CTPKEY"),         T("CTKEYDATE", 8),   T("CTGRP", 3),       T("CTGRPNAME", 20),
        T("CTID", 20),       T("CTNAME", 80),     T("CTIDNO", 12),     T("CTOWNER", 40),
        T("CTBKID1", 4),     T("CTBRID1", 5),     T("CTACNO1", 16),    T("CTACNONAME1", 80),
        T("CTATNO", 4),      T("CTTEL", 15),      T("CTAFNO", 4),      T("CTFAX", 15),
        T("CTCONTACT1", 40), T("CTTITLEC1", 16),  T("CTATNO1", 3),     T("CTTEL1", 15),
        T("CTMOBILE1", 10),  T("CTMAIL1", 50),    T("CTCONTACT2", 40), T("CTTITLEC2", 16),
        T("CTATNO2", 3),     T("CTTEL2", 15),     T("CTMOBILE2", 10),  T("CTMAIL2", 50),
        T("CTADDRNOM", 5),   T("CTADDRMAIL", 80), T("CTREMARK", 80),   B("CTAPPFG"),
        T("CTUPDATEDATE", 8)},
       {Ux("CTBASE_CTID", {"CTID"}), Ix("CTBASE_CTNAME", {"CTNAME"}),
        Ix("CTBASE_CTIDNO", {"CTIDNO"})}},
      {"ACSF",
       {T("ACSFCTID", 20),     T("ACSFKEYDATE", 7), T("ACSFSUCODE", 3),   T("ACSFRUCODE", 3),
        T("ACSFSDATE", 7),     T("ACSFTYPE", 1),    T("ACSFSOURCE", 1),   T("ACSFPATCHNO", 8),
        T("ACSFMAINBK", 3),    T("ACSFBRBK", 4),    T("ACSFCUSCODE1", 8), T("ACSFCUSCODE2", 8),
        T("ACSFYEAR", 3),      T("ACSFTRNO", 7),    T("ACSFGRPCODE", 10), T("ACSFPAYTYPE", 5),
        T("ACSFPAYCODE", 4),   T("ACSFAPROBK", 3),  T("ACSFAPROBR", 4),   T("ACSFAPROACT", 16),
        T("ACSFAPROSNID", 10), T("ACSFPREDATE", 7), T("ACSFTRNTYPE", 1),  T("ACSFMEMO", 10),
        T("ACSFAPRODATE", 8),  T("ACSFSTAT", 2),    T("ACSFSTATMSG"),     R("ACSFAPROFEE"),
        T("ACSFFILESTAT", 1)},
       {Ix("ACSF_Serial_Year", {"ACSFTRNO", "ACSFYEAR"}), Ix("ACSF_Customer", {"ACSFCTID"}),
        Ix("ACSF_Batch", {"ACSFPATCHNO"})}},
      {"ACMPAY",
       {T("APDSEQ", 12),       T("APDCOMNO", 8),     T("APDKEYDATE", 8),
        T("APDPAYDATE", 8),    T("APDCTID", 20),     T("APDOTHERNAME", 50),
        T("APDBKBROUT", 7),    T("APDBKACTOUT", 16), T("APDBKACTNAMEOUT", 14),
        T("APDOTHERSNID", 10), I("APDCASH"),         T("APDCROSSNO", 16),
        T("APDDUEDATE", 8),    B("APDCANDUE"),       T("APDREMARK", 80),
        T("APDGRPCODE", 10),   T("APDTYPE", 3),      T("APDPAYTYPE", 5),
        T("APDPAYCODE", 4),    T("APDBKBRIN", 7),    T("APDBKACTIN", 16),
        T("APDCOMEFROM", 20),  T("APDAUTH", 10),     T("APDTIME1", 30),
        T("APDMODIFIER", 10),  T("APDTIME2", 30),    T("APDSTAT", 2),
        T("APDCOPYDATE", 8),   T("APDPATCHNO", 2),   T("APDTRNNO", 16),
        T("APDBKTRNNO", 16),   T("APDRSCODE", 4),    T("APDSTATMSG"),
        T("APDRSPAYDATE", 8),  R("APDFEE1"),         R("APDFEE2"),
        R("APDFEE3"),          R("APDFEE4"),         R("APDFEE5"),
        // A retry made by the result-code rules: the original debit it retries, so the retries
        // of one original can be counted. Empty for every other record.
        T("APDRETRYOF", 12)},
       {Ux("ACMPAY_APDSEQ", {"APDSEQ"}),
        Ix("ACMPAY_PayDate_Stat_Seq", {"APDPAYDATE", "APDSTAT", "APDSEQ"}),
        Ix("ACMPAY_TrnNo", {"APDTRNNO"}), Ix("ACMPAY_CopyDate", {"APDCOPYDATE", "APDPATCHNO"}),
        Ix("ACMPAY_Customer", {"APDCTID"}), Ix("ACMPAY_RetryOf", {"APDRETRYOF"})}},
      // What to do after a failed debit, per result code of the bank (exact, or a prefix ending
      // in "*"): the actions, and for a retry its delay in days and its limit per original debit.
      {"ACMRSRULE",
       {I("RRSNO"), T("RRCODE", 5), T("RRACTION", 20), I("RRDAYS"), I("RRMAX")},
       {Ux("ACMRSRULE_Code", {"RRCODE"})}},
      {"ACMPATCHNO",
       {T("PAYDATE", 8), T("MEMO", 20), T("PATCHNO", 2), T("TRNNO", 16)},
       {Ix("ACMPATCHNO_Date_Memo", {"PAYDATE", "MEMO"})}},
      // Bank files committed but not yet renamed into place (see core/pending_files.h).
      {"PENDINGFILE",
       {T("TEMPPATH"), T("TARGETPATH"), I("FILESIZE"), T("DIGEST", 64), T("BATCH", 10),
        T("FILEKIND", 1)},
       {Ux("PENDINGFILE_Temp", {"TEMPPATH"})}},
      // Every bank file written or read, so a question of the bank about a file can be answered
      // and a result imported twice noticed (see core/file_register.h). Amounts in whole dollars;
      // FRTIME is "yyyy-mm-dd hh:mm:ss".
      {"FILEREGISTER",
       {A("FRINDEXKEY"), T("FRKIND", 20), T("FRNAME"), T("FRPATH"), I("FRSIZE"),
        T("FRSHA256", 64), T("FRBATCH", 10), I("FRRECORDS"), I("FRTOTAL"), T("FRDATE", 8),
        T("FRUSER", 10), T("FRTIME", 19), T("FROUTCOME", 10), T("FRMESSAGE")},
       {Ix("FILEREGISTER_Sha", {"FRSHA256"}), Ix("FILEREGISTER_Time", {"FRTIME"})}},
      // One row per e-mail notice of a debit: where it went, when, and what came of it (the
      // outcome word and the mail server's answer), so a second run can tell who was notified.
      {"ACMMAILLOG",
       {A("MLINDEXKEY"), T("MLCTID", 20), T("MLSEQNO", 12), T("MLMAIL", 100), T("MLTIME", 19),
        T("MLRESULT", 10), T("MLANSWER"), T("MLUSER", 10)},
       {Ix("ACMMAILLOG_Seq", {"MLSEQNO", "MLRESULT"})}},
      {"GRPDefine", {T("GRPCODE", 10), T("GRPNAME", 80)}, {Ux("GRPDefine_Code", {"GRPCODE"})}},
      {"GRPKEYSET",
       {A("PKIND"), T("GRPCODE", 10), T("SETID", 10), T("REMARK", 80)},
       {Ix("GRPKEYSET_Group", {"GRPCODE"}), Ix("GRPKEYSET_Set", {"SETID"})}},
      {"CTGRP",
       {T("GRPCODE", 10), T("CTID", 20)},
       {Ix("CTGRP_Customer_Group", {"CTID", "GRPCODE"}), Ix("CTGRP_Group", {"GRPCODE"})}},
      {"CTGRPDETAIL",
       {T("GRPCODE", 10), T("CTID", 20), T("KEYDATE", 8), T("PAYTYPE", 5), B("VerifyFg"),
        B("CopyEDFg"), B("OldCustFg"), T("RECODE", 2), T("REMSG"), T("REDATE", 8), T("REPNO", 8)},
       {Ix("CTGRPDETAIL_Customer_Group", {"CTID", "GRPCODE"}),
        Ix("CTGRPDETAIL_Group", {"GRPCODE", "KEYDATE"})}},
      {"KEYSET",
       {A("PKIND"), T("SETID", 10), T("SETNAME", 50), T("TRNTYPE", 3), T("PAYTYPE", 5),
        T("PAYCODE", 4), T("ACTIN", 16)},
       {Ux("KEYSET_SetId", {"SETID"})}},
      {"ACCOUNT",
       {T("AMACNO", 14), T("AMNAME", 50), B("AMSELF"), T("AMBKIN", 7)},
       {Ux("ACCOUNT_AcNo", {"AMACNO"})}},
      {"SEQNO", {T("SENAME", 60), I("SENO")}, {Ux("SEQNO_Name", {"SENAME"})}},
      {"OPLOG",
       {A("PKIND"), T("USERID", 10), T("WKNAME", 40), T("WKMSG"), T("OPDT", 30), T("GRPCODE", 10),
        T("PAYTYPE", 5), T("CTID", 20)},
       {Ix("OPLOG_Group_Type_Customer", {"GRPCODE", "PAYTYPE", "CTID"})}},
  };
}

// The tables of a local work database, which holds rows being edited, imported or printed before
// they reach a company database.
std::vector<TableDef> WorkTables() {
  // Built before the list because WKPRNFMT takes the field layout with the WK prefix (WKTYPE,
  // WKSNO, WKFLDNAME and so on). Unlike PrnFmt it gets no index.
  std::vector<ColumnDef> print_fields = LayoutFieldColumns("WK");
  // WkAcmPay mirrors the ACMPAY columns under WK names and adds working columns such as WKACTIVE,
  // WKVERIFYMSG and WKRETRIES.
  return {
      {"WkAcmPay",
       {T("WKACTIVE", 1),
        T("WKSEQNO", 12),
        T("WKKEYDATE", 8),
        T("WKPAYDATE", 8),
        T("WKSTAT", 2),
        T("WKOTHERNO", 20),
        T("WKOTHERNAME", 80),
        T("WKOTHERSNID", 12),
        I("WKCASH"),
        T("WKDUEDATE", 8),
        B("WKCANDUE"),
        T("WKBKIDOUT", 7),
        T("WKBRIDOUT", 7),
        T("WKBKNAMEOUT", 81),
        T("WKBKACTOUT", 16),
        T("WKBKACTNAMEOUT", 80),
        T("WKBKIDIN", 7),
        T("WKBRIDIN", 7),
        T("WKBKNAMEIN", 81),
        T("WKBKACTIN", 16),
        T("WKBKACTNAMEIN", 50),
        T("WKCROSSNO", 20),
        T("WKREMARK", 80),
        T("WKGRPCODE", 10),
        T("WKPAYTYPE", 5),
        T("WKPAYCODE", 4),
        T("WKTRNTYPE", 3),
        T("WKTRNNO", 16),
        T("WKCOMNO", 8),
        T("WKBKTRNNO", 16),
        T("WKRSCODE", 4),
        T("WKRSPAYDATE", 8),
        T("WKSTATMSG"),
        T("WKMEMO"),
        T("WKVERIFYMSG", 10),
        T("WKDETAILSPACE"),
        R("WKFEE1"),
        R("WKFEE2"),
        R("WKFEE3"),
        R("WKFEE4"),
        R("WKFEE5"),
        T("WKCOMEFROM", 20),
        T("WKPATCHNO", 20),
        T("WKRETRYOF", 12),
        I("WKRETRIES")},
       // The upload list pages by group or by customer too: without their indexes every page
       // of a large list would sort the whole list again.
       {Ix("WkAcmPay_SeqNo", {"WKSEQNO"}), Ix("WkAcmPay_TrnNo", {"WKTRNNO"}),
        Ix("WkAcmPay_Group_SeqNo", {"WKGRPCODE", "WKSEQNO"}),
        Ix("WkAcmPay_Customer_SeqNo", {"WKOTHERNO", "WKSEQNO"})}},
      {"WkAcmSet", {T("WKCODE", 5), T("WKCODEHINT", 40)}, {}},
      {"WKACSF",
       {A("WKINDEXKEY"),     T("WKACTIVE", 1),   T("WKCTID", 20),         T("WKCTNAME", 80),
        T("WKCTIDNO", 12),   T("WKGRPCODE", 10), T("WKPAYTYPE", 7),       T("WKPAYCODE", 7),
        T("WKAPROBK", 3),    T("WKAPROBR", 4),   T("WKAPROBKBRNAME", 81), T("WKACNO", 16),
        T("WKMEMO"),         T("WKSOURCE", 6),   T("WKTRNTYPE", 4),       T("WKTRNO", 7),
        T("WKPATCHNO", 8),   T("WKKEYDATE", 8),  T("WKPREDATE", 7),       T("WKREMARK", 20),
        T("WKCTKEYDATE", 8), T("WKSTAT", 2),     T("WKSTATMSG"),          R("WKFEE"),
        T("WKSDATE", 7),     T("WKYEAR", 3),     T("WKCUSCODE1", 8),      T("WKCUSCODE2", 8)},
       {Ix("WKACSF_Bank_Customer", {"WKAPROBK", "WKCTID"})}},
      {"WKCTGRP",
       {T("WKGRPCODE", 10), T("WKCTID", 20), T("WKCTNAME", 80), T("WKKEYDATE", 8), B("WKVerifyFg"),
        B("WKCopyEDFg"), B("WKOldCustFg"), B("WKDELETEDFg"), T("WKGRPNAME", 80), T("WKPAYTYPE", 5),
        T("WKPAYCODE", 4), T("WKACNO", 16), T("WKFLITERED1", 2), T("WKFLITERED2", 2)},
       {Ix("WKCTGRP_Customer", {"WKCTID"})}},
      {"Wkct",
       {I("WKPKEY"),         T("WKACTIVE", 1),   T("WKCTGRP", 3),     T("WKCTGRPNAME", 20),
        T("WKCTID", 20),     T("WKCTNAME", 80),  T("WKCTIDNO", 12),   T("WKBANKID1", 7),
        T("WKBANKID2", 7),   T("WKACNO", 16),    T("WKRMNAME", 80),   T("WKREMARK", 80),
        T("WKErrMsg"),       T("WKATNO", 4),     T("WKTEL", 15),      T("WKAFNO", 4),
        T("WKFAX", 15),      T("WKADDRNOM", 5),  T("WKADDRMAIL", 80), T("WKOWNER", 40),
        T("WKCONTACT1", 40), T("WKTITLEC1", 16), T("WKATNO1", 4),     T("WKTEL1", 15),
        T("WKMAIL1", 50),    T("WKMOBILE1", 10), T("WKCONTACT2", 40), T("WKTITLEC2", 16),
        T("WKATNO2", 4),     T("WKTEL2", 15),    T("WKMAIL2", 50),    T("WKMOBILE2", 10),
        T("WKADDRNOT", 5),   T("WKBKIN", 7),     T("WKBRIN", 7),      T("WKACNOIN", 16)},
       {Ix("Wkct_Customer", {"WKCTID"})}},
      {"WKAP",
       {T("WKACTIVE", 1), T("WKCTID", 20), T("WKCTNAME", 80), T("WKADDRNOM", 5),
        T("WKADDRMAIL", 80), T("WKADDRNOT", 5), T("WKADDRTAX", 80), T("WKCONTACT", 40),
        T("WKBKID", 2), T("WKCKID", 6), T("WKOWNER", 40), T("WKTXNO", 5), T("WKKEY", 80)},
       {}},
      {"WKPRND",
       {T("WKCTID", 20), T("WKCTNAME", 80), T("WKADDRNOM", 5), T("WKADDRMAIL", 80),
        T("WKCONTACT", 40), T("WKOWNER", 40), T("WKSNO", 2), T("WKMAILNO", 6), T("WKKEY", 5)},
       {Ix("WKPRND_Key", {"WKKEY"})}},
      {"WKTnsFmtS",
       {I("WKPKEY"), I("WKFldSNo"), T("WKFldSource", 50), T("WKFldSourceMsg"), I("WKNum")},
       {}},
      {"WKTnsFmtD",
       {I("WKFldSNo"), T("WKFldName", 30), T("WKFldNameMsg", 40), T("WKFldSource", 50), I("WKNum"),
        T("WKDataType", 10), B("WKEmptyFg"), T("WKEmptyFgMsg", 2), B("WKActiveFg"),
        T("WKActiveFgMsg", 2)},
       {}},
      {"WKUser", {T("WKID", 10), T("WKNAME", 20), T("WKCOID")}, {}},
      {"WKReport", {I("WKPKEY"), T("WKTYPE", 2), T("WKTEXT")}, {}},
      {"WKPRNFMT", print_fields, {}},
  };
}

// Every database records the upgrade scripts it took (written by the upgrade tool in the
// transaction of the script's statements), so a run repeated after a partial failure skips the
// databases that already took a version.
std::vector<TableDef> WithUpgradeRecord(std::vector<TableDef> tables) {
  // Appended last, so the upgrade record is the final table of every kind. Its unique index on
  // (UPMAJOR, UPVERSION) makes a second record of the same version fail rather than be stored
  // twice.
  tables.push_back({kUpgradeRecordTable,
                    {I("UPMAJOR"), T("UPVERSION", 20), T("UPTAKEN", 14)},
                    {Ux("DUVOUPGRADE_Version", {"UPMAJOR", "UPVERSION"})}});
  return tables;
}

}  // namespace

// A readable name for a database kind. The switch has no default, so a compiler can warn when an
// enumerator is added without a case here.
const char* DbKindName(DbKind kind) {
  switch (kind) {
    case DbKind::kPublic:
      return "public";
    case DbKind::kData:
      return "data";
    case DbKind::kWork:
      return "work";
  }
  // Reached only for a value outside the three enumerators, such as an integer cast to DbKind.
  return "?";
}

// Compares names with ASCII letters upper-cased on both sides, so "acsfctid" finds ACSFCTID.
// Returns the first match, or nullptr when no column matches. The pointer refers into this
// definition's column vector and stays valid only while the definition and its vector are
// unchanged; for definitions from Tables that is the whole run.
const ColumnDef* TableDef::FindColumn(std::string_view column) const {
  // The wanted name is upper-cased once, before the loop, instead of again for each column.
  const std::string upper = ToUpperAscii(column);
  for (const ColumnDef& c : columns) {
    if (ToUpperAscii(c.name) == upper) return &c;
  }
  return nullptr;
}

// Each list is built on the first call and then kept for the rest of the program. Function-local
// statics are initialised once even when several threads make the first call together. All three
// lists are built on that first call, whichever kind was asked for.
const std::vector<TableDef>& Tables(DbKind kind) {
  static const std::vector<TableDef> kPublic = WithUpgradeRecord(PublicTables());
  static const std::vector<TableDef> kData = WithUpgradeRecord(DataTables());
  static const std::vector<TableDef> kWork = WithUpgradeRecord(WorkTables());
  switch (kind) {
    case DbKind::kPublic:
      return kPublic;
    case DbKind::kData:
      return kData;
    case DbKind::kWork:
      return kWork;
  }
  // Reached only for a value outside the enumerators; it falls back to the work list instead of
  // leaving the function without a return.
  return kWork;
}

// A linear search through one kind's list, matching names without regard to ASCII case as
// FindColumn does. It returns nullptr when the table belongs to another kind or does not exist;
// FindTable(DbKind::kWork, "FILEREGISTER"), for example, finds nothing.
const TableDef* FindTable(DbKind kind, std::string_view name) {
  const std::string upper = ToUpperAscii(name);
  for (const TableDef& t : Tables(kind)) {
    if (ToUpperAscii(t.name) == upper) return &t;
  }
  return nullptr;
}

// One column's part of a CREATE TABLE, such as "CTID" followed by whatever type text the dialect
// gives for a 20-wide text column on that engine.
std::string ColumnSql(const ColumnDef& column, Engine engine) {
  return column.name + " " + ColumnTypeSql(column, engine);
}

// Returns the table statement first and then its indexes in declared order; they must run in that
// order, since an index needs its table. For Holiday the result is "CREATE TABLE IF NOT EXISTS
// Holiday (HLDMMDD …, HLDMSG …)" and then "CREATE INDEX IF NOT EXISTS Holiday_MMDD ON Holiday
// (HLDMMDD)".
std::vector<std::string> CreateTableStatements(const TableDef& table, Engine engine) {
  std::vector<std::string> statements;
  // IF NOT EXISTS makes a repeated run skip a table that already exists. That also means columns
  // added to a definition later are not added to an existing table by these statements.
  std::string sql = "CREATE TABLE IF NOT EXISTS " + table.name + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += ColumnSql(table.columns[i], engine);
  }
  // The dialect may add a row id column for this table and engine. An empty string means none, and
  // then no trailing comma is written.
  const std::string row_id = RowIdColumnSql(table, engine);
  if (!row_id.empty()) sql += ", " + row_id;
  sql += ")";
  statements.push_back(std::move(sql));
  // Index statements also use IF NOT EXISTS, so an index already present under the same name is
  // left as it is, even if its columns differ from the definition.
  for (const IndexDef& index : table.indexes) {
    std::string ix = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") +
                     "INDEX IF NOT EXISTS " + index.name + " ON " + table.name + " (";
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
      if (i > 0) ix += ", ";
      ix += index.columns[i];
    }
    ix += ")";
    statements.push_back(std::move(ix));
  }
  return statements;
}

}  // namespace duvo::db
