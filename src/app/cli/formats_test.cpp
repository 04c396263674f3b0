// The company-defined layouts on the command line, in-process on the demo installation: a
// definition stored from JSON and shown again, customers and debits imported through their
// layouts, debits exported, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "shared/big5_codec.h"
#include "support/cli_run.h"
#include "support/demo_install.h"
#include "support/temp_dir.h"

namespace duvo::cli {
namespace {

namespace fs = std::filesystem;

using Reply = testing::CliReply;

// DUVO_FIXTURES_DIR must be defined at build time.
const fs::path kFixtures = fs::path(DUVO_FIXTURES_DIR) / "exchange";

// A comma-separated customer file with a header line. Seven of its eight columns are bound; remark
// is left out.
constexpr char kCustomers[] = R"({
  "file_type": "text", "layout": "delimited", "separator": ",", "qualifier": "\"", "header": true,
  "columns": [{"name": "no"}, {"name": "name"}, {"name": "id"}, {"name": "bank"},
              {"name": "branch"}, {"name": "account"}, {"name": "acname"}, {"name": "remark"}],
  "bindings": [{"field": "WKCTID", "column": "no"}, {"field": "WKCTNAME", "column": "name"},
               {"field": "WKCTIDNO", "column": "id"}, {"field": "WKBANKID1", "column": "bank"},
               {"field": "WKBANKID2", "column": "branch"}, {"field": "WKACNO", "column": "account"},
               {"field": "WKRMNAME", "column": "acname"}]})";

// A fragment that closes the object. It is appended to a prefix that opens the object and ends in
// a comma.
constexpr char kDebitColumns[] = R"(
  "columns": [{"name": "cust"}, {"name": "bank"}, {"name": "branch"}, {"name": "account"},
              {"name": "id"}, {"name": "amount"}, {"name": "paid"}, {"name": "due"}],
  "bindings": [{"field": "WKOTHERNO", "column": "cust"}, {"field": "WKBKIDOUT", "column": "bank"},
               {"field": "WKBRIDOUT", "column": "branch"}, {"field": "WKBKACTOUT", "column": "account"},
               {"field": "WKOTHERSNID", "column": "id"}, {"field": "WKCASH", "column": "amount"},
               {"field": "WKPAYDATE", "column": "paid"}, {"field": "WKDUEDATE", "column": "due"}]})";

class FormatsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("DUVO_PASSWORD", "Admin123", 1);
    ::unsetenv("DUVO_HOME");
  }
  Reply Run(std::vector<std::string> args) {
    return testing::RunCompanyCli(install, std::move(args));
  }
  // Writes the text under the given name in the outside directory and returns the path. Reusing a
  // name, as "bad.json" does, overwrites the file.
  std::string Json(const std::string& name, const std::string& text) {
    const fs::path path = outside.path() / name;
    testing::WriteFile(path, text);
    return path.string();
  }
  // Stores a layout through the CLI. The exact reply also shows that no "replaced" key was
  // printed.
  void Set(const std::string& type, const std::string& json) {
    const Reply r = Run({"formats", "set", type, Json(type + ".json", json)});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"type\":\"" + type + "\",\"message\":\"格式定義已儲存\"}\n");
  }

  testing::DemoInstall install{"Admin123"};
  testing::TempDir outside;
};

TEST_F(FormatsCliTest, SetShowAndTheDesignersRefusals) {
  Set("CTDefIn", kCustomers);
  const Reply shown = Run({"formats", "show", "CTDefIn"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const nlohmann::json j = nlohmann::json::parse(shown.out);
  EXPECT_EQ(j["file_type"], "text");
  EXPECT_EQ(j["header"], true);
  // Seven bindings come back; the unbound remark column does not appear among them.
  ASSERT_EQ(j["bindings"].size(), 7u);
  EXPECT_EQ(j["bindings"][0]["field"], "WKCTID");
  EXPECT_EQ(j["bindings"][0]["column"], "no");
  // What show prints, set takes back unchanged.
  Set("CTDefIn", shown.out);
  // A second show prints the same bytes, so set and show round-trip.
  EXPECT_EQ(Run({"formats", "show", "CTDefIn"}).out, shown.out);

  // A fixed sample of ten bytes a line: its first line gives the length when the file does not.
  const std::string sample = Json("sample.txt", "0123456789\r\nabcdefghijk\r\n");
  // 4 + 5 = 9 bytes, one short of the sample's 10.
  const std::string nine_bytes =
      R"("columns": [{"name": "a", "length": 4}, {"name": "b", "length": 5}])";
  struct Case {
    const char* type;
    std::string json;
    const char* err;
  };
  // The cases are: the length read from the sample (10, not 9), line_length given as a string, a
  // negative line_length, required fields left unbound, no columns, an explicit length of 10
  // against 9, dbf for a type that does not offer it, and an unknown type.
  const Case cases[] = {
      {"NRDefOut", R"({"layout": "fixed", "sample_path": ")" + sample + "\", " + nine_bytes + "}",
       "已設定長度不等於總長度10，請檢核!!\n"},
      {"NRDefOut", R"({"layout": "fixed", "line_length": "10", )" + nine_bytes + "}",
       "line_length 須為不小於 0 的整數\n"},
      {"NRDefOut", R"({"layout": "fixed", "line_length": -10, )" + nine_bytes + "}",
       "line_length 須為不小於 0 的整數\n"},
      {"CTDefIn",
       R"({"columns": [{"name": "no"}], "bindings": [{"field": "WKCTID", "column": "no"}]})",
       "必要欄位未設定\n"},
      {"CTDefIn", R"({"bindings": []})", "未設定欄位\n"},
      {"NRDefOut", R"({"layout": "fixed", "line_length": 10,
                      "columns": [{"name": "a", "length": 4}, {"name": "b", "length": 5}]})",
       "已設定長度不等於總長度10，請檢核!!\n"},
      {"RRDefIn", R"({"file_type": "dbf"})", "此格式不提供檔案類型：dbf\n"},
      {"XXDefIn", "{}", "格式類別不合法：XXDefIn（CTDefIn、NRDefIn、NRDefOut、RRDefIn）\n"},
  };
  for (const Case& c : cases) {
    // Every case writes to the same file name, each overwriting the last.
    const Reply r = Run({"formats", "set", c.type, Json("bad.json", c.json)});
    EXPECT_EQ(r.code, 1) << c.json;
    EXPECT_EQ(r.err, c.err) << c.json;
  }
  // No RRDefIn set succeeded, so none was stored.
  const Reply none = Run({"formats", "show", "RRDefIn"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "尚未定義資料格式\n");
}

TEST_F(FormatsCliTest, CustomersAndTheirDebitsInAndOut) {
  // Without a layout nothing is read.
  Reply r = Run({"customers", "import", (kFixtures / "customers.csv").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "尚未定義資料格式\n");

  Set("CTDefIn", kCustomers);
  // The first import with --old takes all 3 customers. The second, without it, skips all 3.
  r = Run({"customers", "import", (kFixtures / "customers.csv").string(), "--old"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"records\":3,\"imported\":3,\"skipped\":0,\"rejected\":[]}\n");
  r = Run({"customers", "import", (kFixtures / "customers.csv").string()});
  EXPECT_EQ(r.out, "{\"records\":3,\"imported\":0,\"skipped\":3,\"rejected\":[]}\n");

  // Their debits, one of them for a customer that does not exist.
  Set("NRDefIn", std::string(R"({"header": false, "date_format": 3,)") + kDebitColumns);
  // The third line's customer, NOBODY, was not among the imported customers.
  const std::string debits = Json(
      "debits.txt", "Z010000002,011,0015,12345678901,B223456782,1500,1151214,1151221\r\n"
                    "Z010000003,022,0017,99988877766,C120000009,2500,1151214,1151221\r\n"
                    "NOBODY,022,0017,99988877766,C120000009,1,1151214,1151221\r\n");
  // The command's group, pay date and due date take the place of the file's 1151214 and 1151221,
  // as the export below shows.
  r = Run({"debit", "import", debits, "--group", "G02", "--pay-date", "1151216", "--due-date",
           "1151220"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Only the two imported rows are counted: 1500 + 2500 = 4000. Row 3 is reported with its
  // customer.
  EXPECT_EQ(r.out,
            "{\"records\":3,\"imported\":2,\"skipped\":0,\"amount\":4000,\"rejected\":[{\"row\":3,"
            "\"customer\":\"NOBODY\",\"error\":\"請先建立客戶基本資料 資料不合法\"}]}\n");
  // A due date of 1151215, before the pay date 1151216, refuses the whole import.
  r = Run({"debit", "import", debits, "--group", "G02", "--pay-date", "1151216", "--due-date",
           "1151215"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "繳款期限必須大於或等於扣帳日期\n");

  // Out again, in the same layout.
  Set("NRDefOut", std::string(R"({"header": false, "date_format": 3,)") + kDebitColumns);
  const std::string out = (outside.path() / "OUT.TXT").string();
  // The pay date and group select the two debits imported above, and none is left out.
  r = Run({"debit", "export", "--out", out, "--pay-date", "1151216", "--group", "G02"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"file\":\"" + out + "\",\"records\":2,\"amount\":4000,\"left_out\":0}\n");
  // Text fields are quoted and the amount is not. The bank column holds bank and branch together:
  // 011 + 0015 gives 0110015.
  EXPECT_EQ(testing::ReadFile(out),
            "\"Z010000002\",\"0110015\",\"0015\",\"12345678901\",\"B223456782\",1500,\"1151216\",\"1151220\"\r\n"
            "\"Z010000003\",\"0220017\",\"0017\",\"99988877766\",\"C120000009\",2500,\"1151216\",\"1151220\"\r\n");

  // The custom result import needs its layout and a debit date.
  r = Run({"debit", "import-result", out, "--format", "custom", "--pay-date", "1151216"});
  // The result import needs its own RRDefIn layout, which is not yet stored.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "尚未定義資料格式\n");

  // With its layout the answer is imported and registered: the same bytes a second time are
  // asked about, and taken again only on purpose.
  Set("RRDefIn", R"({"header": false, "date_format": 3,
    "columns": [{"name": "trn"}, {"name": "amount"}, {"name": "code"}, {"name": "status"}],
    "bindings": [{"field": "WKTRNNO", "column": "trn"}, {"field": "WKCASH", "column": "amount"},
                 {"field": "WKPAYCODE", "column": "code"}, {"field": "WKSTAT", "column": "status"}]})");
  // The transaction number matches no debit, yet the file is imported and registered with one
  // record.
  const std::string answer = Json("answer.txt", "NOSUCHTRN,1500,0015,00\r\n");
  r = Run({"debit", "import-result", answer, "--format", "custom", "--pay-date", "1151216"});
  ASSERT_EQ(r.code, 0) << r.err;
  nlohmann::json rows = nlohmann::json::parse(Run({"files", "list", "--kind", "debit-result"}).out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["outcome"], "imported");
  EXPECT_EQ(rows[0]["records"], 1);
  // The registered date comes from --pay-date 1151216.
  EXPECT_EQ(rows[0]["date"], "20261216");
  // The same bytes again are refused with the question; nothing is printed and the register stays
  // at one entry.
  r = Run({"debit", "import-result", answer, "--format", "custom", "--pay-date", "1151216"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("是否再次匯入？"), std::string::npos) << r.err;
  EXPECT_EQ(nlohmann::json::parse(Run({"files", "list", "--kind", "debit-result"}).out).size(), 1u);
  // --again takes the file anyway and registers a second entry.
  r = Run({"debit", "import-result", answer, "--format", "custom", "--pay-date", "1151216",
           "--again"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(Run({"files", "list", "--kind", "debit-result"}).out).size(), 2u);
}

}  // namespace
}  // namespace duvo::cli
