/*
 * Tests the spreadsheet reader against workbooks made by WriteXlsx from one fixed customer layout,
 * and against an old binary fixture. NumberCells opens the written archive directly and maps each
 * number cell to its number format, which shows what the reader cannot: whether a cell is stored
 * as a number or as text. Other tests cover refused inputs, the SheetName and ParseCellReference
 * rules, and the DuplicatePolicy standing answer.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <pugixml.hpp>

#include "core/duplicate_handling.h"
#include "exchange/spreadsheet_reader.h"
#include "core/spreadsheet_writer.h"
#include "support/temp_dir.h"

namespace duvo::exchange {
namespace {

using duvo::testing::TempDir;
using duvo::testing::WriteFile;

// A layout with a title, a ';'-separated subtitle, five sized columns, marked and unmarked rows,
// codes with leading zeros, amounts with separators and a footer, used by several tests.
SheetLayout Customers() {
  SheetLayout sheet;
  sheet.title = "客戶基本資料清冊";
  // The read-back test expects rows 2 and 3 to hold the two non-empty parts, with the trailing '#'
  // gone.
  sheet.subtitle = ";;資料條件#;;(製表日期: 115年12月11日)";
  sheet.columns = {{"選取", 4}, {"用戶編號", 12}, {"客戶名稱", 20}, {"扣款帳號", 16}, {"金額", 10, true}};
  sheet.rows = {{"*", "A010000001", "王小明", "00110200001", "1,500"},
               {"", "A010000002", "陳美玲", "00210200378", "1,750"},
               {"*", "B010000001", "北辰食品有限公司", "052000079190", "12"}};
  sheet.footer = {"總筆數:;2;"};
  return sheet;
}

TEST(SpreadsheetTest, WrittenGridReadsBackWithLeadingZerosAndNumbers) {
  TempDir dir;
  const auto path = dir / "list.xlsx";
  SheetLayout sheet = Customers();
  SheetWrite w = WriteXlsx(sheet, path);
  ASSERT_TRUE(w.ok) << w.message;
  EXPECT_EQ(w.message, kExcelDone);
  EXPECT_EQ(w.rows_written, 3u);
  SheetRead r = ReadXlsx(path, 1);
  ASSERT_TRUE(r.ok) << r.message;
  // Row 1: title at C1; rows 2-3: subtitle; row 4: header; rows 5-7: data; row 8 empty; footer.
  ASSERT_EQ(r.rows.size(), 9u);
  EXPECT_EQ(r.rows[0][2], "客戶基本資料清冊");
  EXPECT_EQ(r.rows[1][2], "資料條件");
  EXPECT_EQ(r.rows[2][2], "(製表日期: 115年12月11日)");
  EXPECT_EQ(r.rows[3][0], "選取");
  EXPECT_EQ(r.rows[3][4], "金額");
  EXPECT_EQ(r.rows[4][1], "A010000001");
  EXPECT_EQ(r.rows[4][3], "00110200001");  // text: the leading zeros survive
  // "1,500" is written as a number, so the reader returns it through NumberText without the
  // separator.
  EXPECT_EQ(r.rows[4][4], "1500");         // a number
  EXPECT_EQ(r.rows[6][2], "北辰食品有限公司");
  // Row 8 is present but all empty, because the grid spans every row up to the footer.
  EXPECT_EQ(r.rows[7], std::vector<std::string>(5));
  EXPECT_EQ(r.rows[8][0], "總筆數:");
  EXPECT_EQ(r.rows[8][1], "2");
  // The writer must leave no temporary file beside the target.
  EXPECT_FALSE(std::filesystem::exists(dir / "list.xlsx.tmp-xlsx"));
}

// The number format of every number cell of a workbook's first sheet ("E5" -> "#,##0"); cells
// stored as text are not listed.
std::map<std::string, std::string> NumberCells(const std::filesystem::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!zip) return {};
  // Reads a part whole; a missing part gives an empty string, so its document loads empty and adds
  // nothing to the map.
  auto part = [zip](const char* name) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name, 0, &st) != 0) return std::string();
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen(zip, name, 0);
    zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    return bytes;
  };
  pugi::xml_document styles, sheet;
  styles.load_string(part("xl/styles.xml").c_str());
  sheet.load_string(part("xl/worksheets/sheet1.xml").c_str());
  zip_close(zip);
  // Seeds the built-in format ids that the written styles may use; the workbook's own numFmts add
  // to or replace them.
  std::map<int, std::string> formats = {{0, "General"}, {3, "#,##0"}, {49, "@"}};
  for (pugi::xml_node f : styles.child("styleSheet").child("numFmts").children("numFmt")) {
    formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  }
  // Index i holds the number format of style i, as named by a cell's s attribute.
  std::vector<int> xf;
  for (pugi::xml_node x : styles.child("styleSheet").child("cellXfs").children("xf")) {
    xf.push_back(x.attribute("numFmtId").as_int());
  }
  std::map<std::string, std::string> out;
  for (pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row")) {
    for (pugi::xml_node c : row.children("c")) {
      const std::string type = c.attribute("t").value();
      // Only cells with no t attribute or with "n" are numbers; shared strings, inline strings and
      // the rest are skipped.
      if (!type.empty() && type != "n") continue;
      const auto style = static_cast<std::size_t>(c.attribute("s").as_int());
      // A style index past the list falls back to General.
      out[c.attribute("r").value()] = style < xf.size() ? formats[xf[style]] : "General";
    }
  }
  return out;
}

// Amounts and the footer's count and total are numbers a sheet can add up, shown with thousands
// separators; codes and the footer's labels stay text.
TEST(SpreadsheetTest, AmountsAndTotalsAreNumbersWithSeparators) {
  TempDir dir;
  SheetLayout sheet = Customers();
  // Fields split on ';' across columns: the expected map makes the count (B9) and the total (D9)
  // numbers, while the labels and the date on row 10 stay text.
  sheet.footer = {"總筆數:;3;金額總計:;3,262", "製表:;115/12/11"};
  ASSERT_TRUE(WriteXlsx(sheet, dir / "n.xlsx").ok);
  const std::map<std::string, std::string> expected = {
      {"E5", "#,##0"}, {"E6", "#,##0"}, {"E7", "#,##0"}, {"B9", "#,##0"}, {"D9", "#,##0"}};
  EXPECT_EQ(NumberCells(dir / "n.xlsx"), expected);
  SheetRead r = ReadXlsx(dir / "n.xlsx", 1);
  ASSERT_TRUE(r.ok);
  // The total "3,262" is stored as a number and reads back without the separator.
  EXPECT_EQ(r.rows[8][3], "3262");
  EXPECT_EQ(r.rows[9][1], "115/12/11");
}

TEST(SpreadsheetTest, SelectedRowsModeSkipsUnmarkedRowsAndTheMarkColumn) {
  TempDir dir;
  SheetLayout sheet = Customers();
  sheet.selected_only = true;
  // Without a subtitle, the header moves up to row 2 (index 1).
  sheet.subtitle.clear();
  ASSERT_TRUE(WriteXlsx(sheet, dir / "sel.xlsx").ok);
  SheetRead r = ReadSpreadsheet(dir / "sel.xlsx", 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rows[1][0], "用戶編號");
  EXPECT_EQ(r.rows[2][0], "A010000001");
  EXPECT_EQ(r.rows[3][0], "B010000001");  // the unmarked row is left out
  // Dropping the mark column leaves four columns, and the first column now holds the customer
  // number.
  EXPECT_EQ(r.rows[2].size(), 4u);
}

// A workbook in the old binary format, saved by another spreadsheet program from a sheet this
// writer made.
TEST(SpreadsheetTest, ReadsLegacyXlsWorkbooks) {
  const std::filesystem::path fixture =
      std::filesystem::path(DUVO_FIXTURES_DIR) / "spreadsheets" / "customers-legacy.xls";
  SheetRead r = ReadSpreadsheet(fixture, 1);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_GE(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0][2], "客戶匯入");
  EXPECT_EQ(r.rows[1][0], "用戶編號");
  EXPECT_EQ(r.rows[2][1], "王小明");
  EXPECT_EQ(r.rows[2][2], "00110200001");  // stored as text: zeros kept
  EXPECT_EQ(r.rows[2][3], "1500");
  // A fraction survives the %.15g formatting in ReadXls.
  EXPECT_EQ(r.rows[3][3], "1750.5");
  // Asking for a second sheet of the fixture must fail.
  EXPECT_FALSE(ReadXls(fixture, 2).ok);
}

TEST(SpreadsheetTest, ReaderRefusesWhatIsNotAWorkbook) {
  TempDir dir;
  // The file starts with the ZIP signature, so it fails inside ReadXlsx's zip_open rather than
  // being routed to ReadXls.
  WriteFile(dir / "fake.xlsx", "PK\x03\x04 not really a zip");
  EXPECT_FALSE(ReadXlsx(dir / "fake.xlsx", 1).ok);
  WriteFile(dir / "fake.xls", "plain text, not BIFF");
  // Without the signature the file goes to ReadXls, where freexl_open fails with the open message.
  SheetRead xls = ReadSpreadsheet(dir / "fake.xls", 1);
  EXPECT_FALSE(xls.ok);
  EXPECT_NE(xls.message.find("無法開啟Excel檔案"), std::string::npos);
  // A missing file fails the two-byte read in ReadSpreadsheet.
  EXPECT_EQ(ReadSpreadsheet(dir / "missing.xlsx", 1).message, "匯入檔案不存在");
  ASSERT_TRUE(WriteXlsx(Customers(), dir / "ok.xlsx").ok);
  EXPECT_NE(ReadXlsx(dir / "ok.xlsx", 2).message.find("第2個工作表"), std::string::npos);
}

TEST(SpreadsheetTest, SheetNamesAndCellReferences) {
  EXPECT_EQ(SheetName("a/b:c"), "a_b_c");
  EXPECT_EQ(SheetName(""), "Sheet1");
  EXPECT_EQ(SheetName(std::string(40, 'x')).size(), 31u);
  const std::string fifteen = "全國繳費(代收)扣款資料明細檔";
  // The 31-character limit counts characters, not bytes: three 15-character copies make 45, and
  // 15+15+1 are kept.
  EXPECT_EQ(SheetName(fifteen + fifteen + fifteen), fifteen + fifteen + "全");  // 31 characters
  std::size_t c = 0, r = 0;
  ASSERT_TRUE(ParseCellReference("B12", &c, &r));
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(r, 11u);
  ASSERT_TRUE(ParseCellReference("AA1", &c, &r));
  EXPECT_EQ(c, 26u);
  EXPECT_FALSE(ParseCellReference("12", &c, &r));
  EXPECT_FALSE(ParseCellReference("A0", &c, &r));
  EXPECT_FALSE(ParseCellReference("a1", &c, &r));
}

TEST(DuplicatePolicyTest, StandingAnswerLastsForTheRun) {
  int asked = 0;
  // The first answer is cover without standing; the second is skip with the standing flag set, so
  // the third decision must not ask again.
  DuplicatePolicy policy([&asked](const std::string&) {
    ++asked;
    return asked == 1 ? DuplicateAnswer{DuplicateAction::kCover, false}
                      : DuplicateAnswer{DuplicateAction::kSkip, true};
  });
  EXPECT_EQ(policy.Decide("1"), DuplicateAction::kCover);
  EXPECT_EQ(policy.Decide("2"), DuplicateAction::kSkip);
  EXPECT_EQ(policy.Decide("3"), DuplicateAction::kSkip);
  EXPECT_EQ(asked, 2);
  EXPECT_STREQ(DuplicateCode(DuplicateAction::kInsert), "INS");
  EXPECT_EQ(DuplicateFromCode("BRK"), DuplicateAction::kBreak);
  // An unknown code converts to a value that tests false.
  EXPECT_FALSE(DuplicateFromCode("XXX"));
}

}  // namespace
}  // namespace duvo::exchange
