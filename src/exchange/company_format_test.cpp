#include "exchange/company_format.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include "shared/big5_codec.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::exchange {
namespace {

using duvo::testing::DemoInstall;
using duvo::testing::ReadFile;
using duvo::testing::TempDir;
using duvo::testing::WriteFile;

std::string Big5(const std::string& utf8) { return ToBig5(utf8).value(); }

// --- dates -------------------------------------------------------------------------------

struct DateCase {
  int code;
  const char* separator;
  const char* value;
  const char* roc;  // nullptr: not a date
};

TEST(CompanyFormatDates, EveryCodeWithAndWithoutSeparator) {
  const DateCase cases[] = {
      // 15 March 2025 = ROC 114/03/15 in every code.
      {0, "", "250315", "1140315"},
      {1, "", "20250315", "1140315"},
      {2, "", "140315", "0140315"},  // a two-digit ROC year: 14 is 014, not 114
      {2, "", "990315", "0990315"},
      {3, "", "1140315", "1140315"},
      {4, "", "01140315", "1140315"},
      {5, "", "03152025", "1140315"},
      {6, "", "031525", "1140315"},
      {7, "", "150325", "1140315"},
      // Separated: one-digit month and day parts get their zero.
      {0, "/", "25/3/5", "1140305"},
      {1, "/", "2025/3/5", "1140305"},
      {2, "/", "99/1/2", "0990102"},
      {3, "/", "114/3/5", "1140305"},
      {4, "/", "0114/03/05", "1140305"},
      {5, "-", "3-5-2025", "1140305"},
      {6, "/", "3/5/25", "1140305"},
      {7, ".", "5.3.25", "1140305"},
      // Refused: wrong length, not digits, no such day, wrong separator, under six characters.
      {3, "", "140315", nullptr},
      {1, "", "2025031", nullptr},
      {0, "", "25031a", nullptr},
      {0, "", "250230", nullptr},
      {1, "/", "2025-03-05", nullptr},
      {1, "/", "2025/13/01", nullptr},
      {3, "", "11403", nullptr},
      {8, "", "1140315", nullptr},
  };
  for (const DateCase& c : cases) {
    const std::optional<std::string> roc = FileDateToRoc(c.value, c.code, c.separator, "20261211");
    if (c.roc == nullptr) {
      EXPECT_FALSE(roc.has_value()) << c.code << " " << c.value << " gave " << roc.value_or("");
    } else {
      EXPECT_EQ(roc.value_or("(none)"), c.roc) << c.code << " " << c.value;
    }
  }
}

TEST(CompanyFormatDates, ExportWritesWhatImportReadsBack) {
  for (int code = 0; code <= 7; ++code) {
    if (code == 2) continue;  // two ROC digits cannot carry the year 114
    for (const char* sep : {"", "/"}) {
      const std::string written = RocToFileDate("1140305", code, sep);
      EXPECT_EQ(FileDateToRoc(written, code, sep, "20261211").value_or(""), "1140305")
          << code << " wrote " << written;
    }
  }
  EXPECT_EQ(RocToFileDate("1140305", 5, "/"), "03/05/2025");
  EXPECT_EQ(RocToFileDate("1140230", 1, ""), "");
}

// --- cutting lines -----------------------------------------------------------------------

TEST(CompanyFormatSplit, CsvRules) {
  struct Case {
    const char* line;
    char separator, qualifier;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {R"(a,"b,c","d""e",,"x")", ',', '"', {"a", "b,c", "d\"e", "", "x"}},
      {R"(a;'b;c';'it''s')", ';', '\'', {"a", "b;c", "it's"}},
      {"a\t\"b\tc\"\td", '\t', '"', {"a", "b\tc", "d"}},
      {"a b  c", ' ', '\0', {"a", "b", "", "c"}},
      // Without a qualifier the quotes are data.
      {R"("a,b")", ',', '\0', {"\"a", "b\""}},
      // A quote inside an unquoted value stays.
      {R"(ab"c,d)", ',', '"', {"ab\"c", "d"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields;
    EXPECT_TRUE(SplitDelimited(c.line, c.separator, c.qualifier, &fields)) << c.line;
    EXPECT_EQ(fields, c.fields) << c.line;
  }
  std::vector<std::string> fields;
  EXPECT_FALSE(SplitDelimited(R"(a,"open)", ',', '"', &fields));
}

TEST(CompanyFormatSplit, Big5SecondByteIsNeverASeparator) {
  // The second byte of 許 (0xB3 0x5C) and of 功 (0xA5 0x5C) is ASCII; the cut must step over
  // whole characters.
  const std::string line = Big5("許功") + ";" + Big5("王") + ";x";
  std::vector<std::string> fields;
  ASSERT_TRUE(SplitDelimited(line, ';', '\0', &fields));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(FromBig5(fields[0]).value(), "許功");
  EXPECT_EQ(FromBig5(fields[1]).value(), "王");
}

TEST(CompanyFormatSplit, FixedWidthsNeverCutACharacter) {
  // "AB王CD12": 王 takes bytes 2-3 and straddles the first boundary (3).
  const std::string line = "AB" + Big5("王") + "CD12";
  const std::vector<std::string> fields = SplitFixed(line, {3, 3, 2});
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(FromBig5(fields[0]).value(), "AB王");  // kept whole where it began
  EXPECT_EQ(fields[1], "CD");                      // the rest of the field up to its boundary
  EXPECT_EQ(fields[2], "12");                      // later fields keep their places
  // A short line leaves the missing fields empty.
  EXPECT_EQ(SplitFixed("ABCD", {3, 3, 2}), (std::vector<std::string>{"ABC", "D", ""}));
}

// --- the designer's checks and the stored definition ----------------------------------------

// The stored definitions of the demo installation, on the embedded files and on the server.
class CompanyFormatStore : public ::testing::TestWithParam<db::Engine> {
 protected:
  void SetUp() override {
    DUVO_SKIP_WITHOUT_SERVER(GetParam());
    demo_ = std::make_unique<DemoInstall>("pw", GetParam());
  }
  std::unique_ptr<DemoInstall> demo_;
  CompanyFormat Parse(const std::string& type, const std::string& json) {
    std::string error;
    std::optional<CompanyFormat> f =
        FormatFromJson(*demo_->pub, type, nlohmann::json::parse(json), &error);
    EXPECT_TRUE(f.has_value()) << error;
    return f.value_or(CompanyFormat{});
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, CompanyFormatStore,
                         ::testing::Values(db::Engine::kSqlite, db::Engine::kPostgres),
                         [](const auto& param_info) {
                           return testing::EngineName(param_info.param);
                         });

constexpr char kCustomerCsv[] = R"({
  "file_type": "text", "layout": "delimited", "separator": ",", "qualifier": "\"",
  "header": true, "date_format": 3, "date_separator": "",
  "columns": [{"name": "no"}, {"name": "name"}, {"name": "id"}, {"name": "bank"},
              {"name": "branch"}, {"name": "account"}],
  "bindings": [{"field": "WKCTID", "column": "no"}, {"field": "WKCTNAME", "column": "name"},
               {"field": "WKCTIDNO", "column": "id"}, {"field": "WKBANKID1", "column": "bank"},
               {"field": "WKBANKID2", "column": "branch"}, {"field": "WKACNO", "column": "account"}]
})";

TEST_P(CompanyFormatStore, DesignerRefusals) {
  CompanyFormat f = Parse(kCustomerIn, kCustomerCsv);
  EXPECT_FALSE(CheckFormat(f).refused());

  CompanyFormat unbound = f;
  for (FieldBinding& b : unbound.fields) {
    if (b.system.field == "WKACNO") b.column.clear();
  }
  const FormatRefusal required = CheckFormat(unbound);
  EXPECT_EQ(required.message, kRequiredUnbound);
  EXPECT_EQ(required.box, BoxKind::kWarning);
  EXPECT_EQ(required.field, FormatField::kBindings);

  CompanyFormat none = f;
  for (FieldBinding& b : none.fields) b.column.clear();
  EXPECT_EQ(CheckFormat(none).message, kNothingBound);

  CompanyFormat fixed = f;
  fixed.layout = TextLayout::kFixed;
  int width = 1;
  for (FileColumn& c : fixed.columns) c.length = width++;  // 1+2+3+4+5+6 = 21
  EXPECT_FALSE(CheckFormat(fixed, 21).refused());
  EXPECT_EQ(CheckFormat(fixed, 22).message, "已設定長度不等於總長度22，請檢核!!");
  fixed.columns[2].length = 0;
  EXPECT_EQ(CheckFormat(fixed, 21).message, kZeroLength);

  CompanyFormat dates = f;
  dates.date_format = 8;
  EXPECT_EQ(CheckFormat(dates).message, "日期格式不合法!!");

  CompanyFormat excel = f;
  excel.file_type = FileType::kExcel;
  excel.sheet = 0;
  EXPECT_EQ(CheckFormat(excel).field, FormatField::kSheet);
  excel.sheet = 1;
  excel.data_row = 0;
  EXPECT_EQ(CheckFormat(excel).message, "資料起始列不合法!!");

  // An export needs no binding to be valid, and no required flags apply.
  CompanyFormat out = Parse(kDebitOut, R"({"bindings": []})");
  EXPECT_FALSE(CheckFormat(out).refused());
}

TEST_P(CompanyFormatStore, JsonNotADefinition) {
  struct Case {
    const char* type;
    const char* json;
    const char* error_part;
  };
  const Case cases[] = {
      {"XXDefIn", "{}", "格式類別不合法"},
      {kResultIn, R"({"file_type": "excel"})", "此格式不提供檔案類型"},
      {kDebitIn, R"({"file_type": "dbf"})", "此格式不提供檔案類型"},
      {kCustomerIn, R"({"separator": "|"})", "分隔符號不合法"},
      {kCustomerIn, R"({"bindings": [{"field": "WKNOPE", "column": "a"}]})", "系統欄位不存在"},
      {kCustomerIn, R"({"columns": [{"name": "a"}], "bindings": [{"field": "WKCTID", "column": "b"}]})",
       "檔案欄位不存在"},
      {kCustomerIn, R"({"date_format": "three"})", "格式定義內容不合法"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(FormatFromJson(*demo_->pub, c.type, nlohmann::json::parse(c.json), &error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.json << " -> " << error;
  }
}

TEST_P(CompanyFormatStore, SavedDefinitionReadsBackTheSame) {
  const CompanyFormat f = Parse(kCustomerIn, kCustomerCsv);
  SaveFormat(*demo_->pub, f);
  std::optional<CompanyFormat> loaded = LoadFormat(*demo_->pub, kCustomerIn);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(FormatToJson(*loaded), FormatToJson(f));
  EXPECT_TRUE(UsableFormat(*demo_->pub, kCustomerIn).has_value());
  EXPECT_FALSE(UsableFormat(*demo_->pub, kDebitIn).has_value());

  // One definition per type name: saving an Excel one over the text one asks, then replaces it.
  CompanyFormat excel = f;
  excel.file_type = FileType::kExcel;
  excel.columns.clear();
  EXPECT_EQ(OverwriteQuestion(*demo_->pub, excel), "txt定義檔已存在,是否覆蓋?");
  SaveFormat(*demo_->pub, excel);
  EXPECT_EQ(OverwriteQuestion(*demo_->pub, excel), "");
  loaded = LoadFormat(*demo_->pub, kCustomerIn);
  EXPECT_EQ(loaded->file_type, FileType::kExcel);
  EXPECT_TRUE(loaded->columns.empty());
}

TEST_P(CompanyFormatStore, ExportKeepsTheGivenOrderAndColumnWidths) {
  const CompanyFormat f = Parse(kDebitOut, R"({
    "layout": "fixed", "columns": [{"name": "amt", "length": 9}, {"name": "cust", "length": 12}],
    "bindings": [{"field": "WKCASH", "column": "amt"}, {"field": "WKOTHERNO", "column": "cust"}]})");
  SaveFormat(*demo_->pub, f);
  const CompanyFormat loaded = LoadFormat(*demo_->pub, kDebitOut).value();
  const std::vector<FieldBinding> bound = BoundFields(loaded);
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0].system.field, "WKCASH");
  EXPECT_EQ(bound[0].system.length, 9);
  EXPECT_EQ(bound[1].system.field, "WKOTHERNO");
  EXPECT_EQ(bound[1].system.length, 12);
}

// --- reading and writing files -------------------------------------------------------------

std::vector<FileRecord> ReadAll(const CompanyFormat& f, const std::filesystem::path& file,
                                std::vector<std::string>* columns, FileRead* read) {
  std::vector<FileRecord> records;
  *read = ReadCompanyFile(
      f, file, 0, [columns](const std::vector<std::string>& c) { *columns = c; },
      [&records](const FileRecord& r) {
        records.push_back(r);
        return true;
      });
  return records;
}

TEST_P(CompanyFormatStore, TextReaderDecodesBig5AndFlagsWhatIsNot) {
  TempDir dir;
  const CompanyFormat f = Parse(kCustomerIn, kCustomerCsv);
  WriteFile(dir / "c.txt", Big5("no,name,id,bank,branch,account\r\n") +
                               Big5("A01,\"王, 小明\",A123456789,099,0012,001-1000001\r\n") +
                               "\r\n" + "A02,\xFF\xFF,x,1,2,3\r\n" +
                               Big5("A03,\"兩行\r\n的名字\",,,,\r\n"));
  std::vector<std::string> columns;
  FileRead read;
  const std::vector<FileRecord> records = ReadAll(f, dir / "c.txt", &columns, &read);
  ASSERT_TRUE(read.ok) << read.message;
  EXPECT_EQ(columns, (std::vector<std::string>{"no", "name", "id", "bank", "branch", "account"}));
  ASSERT_EQ(records.size(), 4u);  // the empty line is a record of its own
  EXPECT_EQ(records[0].values[1], "王, 小明");
  EXPECT_EQ(records[0].values[5], "001-1000001");
  EXPECT_EQ(records[0].number, 2u);
  EXPECT_TRUE(records[1].values[0].empty());
  EXPECT_EQ(records[2].error, "name含無法轉換之字元");
  EXPECT_EQ(records[3].values[1], "兩行\r\n的名字");
}

TEST_P(CompanyFormatStore, SampleGivesTheDesignersColumns) {
  TempDir dir;
  CompanyFormat f = Parse(kCustomerIn, kCustomerCsv);
  WriteFile(dir / "s.txt", Big5("編號,名稱\r\nA01,\"王,小明\"\r\n"));
  SampleRead read = ReadTextSample(f, dir / "s.txt");
  ASSERT_FALSE(read.refusal.refused());
  ASSERT_EQ(read.columns.size(), 2u);
  EXPECT_EQ(read.columns[0].name, "編號");
  EXPECT_EQ(read.columns[1].sample, "王,小明");
  f.header = false;
  read = ReadTextSample(f, dir / "s.txt");
  EXPECT_EQ(read.columns[1].name, "欄位2");
  EXPECT_EQ(read.columns[1].sample, "名稱");
  f.layout = TextLayout::kFixed;
  read = ReadTextSample(f, dir / "s.txt");
  EXPECT_EQ(read.columns.size(), 10u);
  EXPECT_EQ(read.line_length, 9u);  // "編號,名稱" in Big5 bytes
  EXPECT_EQ(read.data_lines, (std::vector<std::string>{Big5("編號,名稱"), Big5("A01,\"王,小明\"")}));
  WriteFile(dir / "empty.txt", "");
  EXPECT_EQ(ReadTextSample(f, dir / "empty.txt").refusal.message, "來源檔案內無任何資料");
  EXPECT_EQ(ReadTextSample(f, dir / "none.txt").refusal.message, "輸入的檔案不存在，請檢核...");
}

// --- the ruler of a fixed layout ------------------------------------------------------------

std::vector<int> Lengths(const std::vector<FileColumn>& columns) {
  std::vector<int> lengths;
  for (const FileColumn& c : columns) lengths.push_back(c.length);
  return lengths;
}

TEST(CompanyFormatRuler, BoundaryNeverCutsADoubleByteCharacter) {
  // "A王B": A at byte 1, 王 at bytes 2-3, B at byte 4.
  const std::string line = Big5("A王B");
  const std::pair<std::size_t, std::size_t> cases[] = {
      {1, 1}, {2, 3},  // the first byte of 王 takes the whole character
      {3, 3}, {4, 4},  // its second byte ends it
      {9, 4},          // past the line: its end
      {0, 0}};
  for (const auto& [position, boundary] : cases) {
    EXPECT_EQ(RulerBoundary(line, position), boundary) << position;
  }
}

TEST(CompanyFormatRuler, DoubleClicksCloseColumnsOneAfterAnother) {
  const std::string line = Big5("0001王小明1500");  // 4 + 6 + 4 bytes
  std::vector<FileColumn> columns(3);
  std::size_t at = 99;
  ASSERT_FALSE(CloseColumnAt(&columns, 0, line, 4, &at));
  // Pointing at the first byte of 明 (byte 9) keeps the name whole.
  ASSERT_FALSE(CloseColumnAt(&columns, 1, line, 9, &at));
  ASSERT_FALSE(CloseColumnAt(&columns, 2, line, 14, &at));
  EXPECT_EQ(Lengths(columns), (std::vector<int>{4, 6, 4}));
  EXPECT_EQ(columns[1].name, "欄位2");
  EXPECT_EQ(columns[1].sample, "王小明");
  EXPECT_EQ(columns[2].sample, "1500");
  // Closing the first one again, shorter: the samples after it follow the new start.
  ASSERT_FALSE(CloseColumnAt(&columns, 0, line, 2, &at));
  EXPECT_EQ(Lengths(columns), (std::vector<int>{2, 6, 4}));
  EXPECT_EQ(columns[1].sample, "01王小");
}

TEST(CompanyFormatRuler, ClosingIsRefusedBeforeTheColumnsBeforeItHaveALength) {
  const std::string line = "0001100OK999";
  std::vector<FileColumn> columns(4);
  columns[0].length = 4;
  std::size_t at = 99;
  // Column 3 while column 2 (index 1) has no length: that column is named.
  FormatRefusal refusal = CloseColumnAt(&columns, 2, line, 9, &at);
  EXPECT_EQ(refusal.message, kZeroLength);
  EXPECT_EQ(refusal.field, FormatField::kColumns);
  EXPECT_EQ(at, 1u);
  // A boundary at or before the column's start would leave it empty.
  refusal = CloseColumnAt(&columns, 1, line, 4, &at);
  EXPECT_EQ(refusal.message, kZeroLength);
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(Lengths(columns), (std::vector<int>{4, 0, 0, 0}));
}

TEST(CompanyFormatRuler, DraggingAnEndMovesOnlyThatBoundary) {
  const std::string line = Big5("0001王小明1500");
  std::vector<FileColumn> columns = {{"", "", 4}, {"", "", 6}, {"", "", 4}};
  // Into the next column: it gives the bytes, the third column keeps its place.
  ASSERT_TRUE(MoveColumnEnd(&columns, 0, line, 6));
  EXPECT_EQ(Lengths(columns), (std::vector<int>{6, 4, 4}));
  EXPECT_EQ(columns[0].sample, "0001王");
  EXPECT_EQ(columns[1].sample, "小明");
  // Onto the first byte of 王: the character stays whole in the first column.
  ASSERT_TRUE(MoveColumnEnd(&columns, 0, line, 5));
  EXPECT_EQ(Lengths(columns), (std::vector<int>{6, 4, 4}));
  ASSERT_TRUE(MoveColumnEnd(&columns, 0, line, 4));
  EXPECT_EQ(Lengths(columns), (std::vector<int>{4, 6, 4}));
  // Nothing moves when the next column or this one would be left without a byte.
  EXPECT_FALSE(MoveColumnEnd(&columns, 1, line, 14));
  EXPECT_FALSE(MoveColumnEnd(&columns, 1, line, 4));
  EXPECT_EQ(Lengths(columns), (std::vector<int>{4, 6, 4}));
  // The last column's end moves alone.
  ASSERT_TRUE(MoveColumnEnd(&columns, 2, line, 12));
  EXPECT_EQ(Lengths(columns), (std::vector<int>{4, 6, 2}));
}

TEST_P(CompanyFormatStore, DbfReaderTakesFieldNamesAndTrimmedValues) {
  TempDir dir;
  const std::string path = (dir / "c.dbf").string();
  DBFHandle dbf = DBFCreateEx(path.c_str(), "LDID/136");  // 136: the Big5 code page mark
  ASSERT_NE(dbf, nullptr);
  DBFAddField(dbf, "CTID", FTString, 10, 0);
  DBFAddField(dbf, "CTNAME", FTString, 20, 0);
  DBFWriteStringAttribute(dbf, 0, 0, "A01");
  DBFWriteStringAttribute(dbf, 0, 1, Big5("王小明").c_str());
  DBFWriteStringAttribute(dbf, 1, 0, "A02");
  DBFWriteStringAttribute(dbf, 1, 1, "  Lee  ");
  DBFClose(dbf);
  CompanyFormat f = Parse(kCustomerIn, R"({"file_type": "dbf"})");
  std::vector<std::string> columns;
  FileRead read;
  const std::vector<FileRecord> records = ReadAll(f, dir / "c.dbf", &columns, &read);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(columns, (std::vector<std::string>{"CTID", "CTNAME"}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].values[1], "王小明");
  EXPECT_EQ(records[1].values[1], "Lee");

  WriteFile(dir / "bad.dbf", "not a table");
  ReadAll(f, dir / "bad.dbf", &columns, &read);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.message, kDbfOpenFailed);
}

TEST_P(CompanyFormatStore, TextWriterByteForByte) {
  TempDir dir;
  CompanyFormat f = Parse(kDebitOut, R"({
    "header": true, "date_format": 1, "date_separator": "/",
    "columns": [{"name": "cust"}, {"name": "name"}, {"name": "amount"}, {"name": "paid"}],
    "bindings": [{"field": "WKOTHERNO", "column": "cust"}, {"field": "WKOTHERNAME", "column": "name"},
                 {"field": "WKCASH", "column": "amount"}, {"field": "WKPAYDATE", "column": "paid"}]})");
  std::string message;
  std::unique_ptr<CompanyFileWriter> w = OpenCompanyFile(f, dir / "out.txt", {}, &message);
  ASSERT_TRUE(w) << message;
  EXPECT_EQ(w->Write({"A01", "王 \"大\" 明", "1500", "1151214"}), "");
  // A character Big5 has no form for is the row's error; nothing of the row is written.
  EXPECT_EQ(w->Write({"A02", "😀", "1", "1151214"}), "客戶名稱含無法轉換之字元");
  EXPECT_EQ(w->Write({"A03", "x", "1", "1151332"}), "指定扣帳日日期格式錯誤");
  ASSERT_TRUE(w->Finish(&message));
  EXPECT_EQ(ReadFile(dir / "out.txt"),
            Big5("\"cust\",\"name\",\"amount\",\"paid\"\r\n"
                 "\"A01\",\"王 \"\"大\"\" 明\",1500,\"2026/12/14\"\r\n"));

  f.layout = TextLayout::kFixed;
  for (FieldBinding& b : f.fields) {
    if (b.system.field == "WKOTHERNAME") b.system.length = 4;
  }
  f.header = false;
  f.date_separator.clear();
  w = OpenCompanyFile(f, dir / "fixed.txt", {}, &message);
  ASSERT_TRUE(w) << message;
  EXPECT_EQ(w->Write({"A01", "王小明", "1", "1151214"}), "客戶名稱過長");
  EXPECT_EQ(w->Write({"A01", "王", "1", "1151214"}), "");
  ASSERT_TRUE(w->Finish(&message));
  // Fields filled with blanks to their widths (customer 20, name 4, amount 10, date 8).
  EXPECT_EQ(ReadFile(dir / "fixed.txt"),
            "A01" + std::string(17, ' ') + Big5("王") + "  " + "1" + std::string(9, ' ') +
                "20261214\r\n");
}

}  // namespace
}  // namespace duvo::exchange
