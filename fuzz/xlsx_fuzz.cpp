// The .xlsx reader of the import windows. An input that starts like a ZIP archive is read as it
// is; any other input is the XML of the workbook's parts, packed into an archive here, so the
// mutations reach the reader's own handling of sheets and cells instead of dying on a checksum:
// the sheet, then optionally "=====" lines and the shared strings, the workbook and its
// relationships. A part left out is the one of a plain one-sheet workbook.
#include <zip.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/spreadsheet_reader.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kSeparator = "\n=====\n";

constexpr std::array<const char*, 4> kPartNames = {"xl/worksheets/sheet1.xml",
                                                   "xl/sharedStrings.xml", "xl/workbook.xml",
                                                   "xl/_rels/workbook.xml.rels"};

constexpr std::array<std::string_view, 4> kDefaults = {
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>"
    "</worksheet>",
    "<sst><si><t>x</t></si></sst>",
    "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "</workbook>",
    "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
    "</Relationships>"};

// False when libzip cannot make the archive (then there is nothing to read).
bool PackParts(std::string_view input, const std::filesystem::path& path) {
  std::array<std::string, 4> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t end = input.find(kSeparator);
    if (input.empty() && i > 0) {
      parts[i] = kDefaults[i];
      continue;
    }
    parts[i] = input.substr(0, end);
    input =
        end == std::string_view::npos ? std::string_view() : input.substr(end + kSeparator.size());
  }
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    zip_source_t* source = zip_source_buffer(zip, parts[i].data(), parts[i].size(), 0);
    if (!source) {
      zip_discard(zip);
      return false;
    }
    const zip_int64_t index = zip_file_add(zip, kPartNames[i], source, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  return zip_close(zip) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = duvo::fuzz::AsText(data, size);
  std::filesystem::path path;
  if (input.substr(0, 2) == "PK") {
    path = duvo::fuzz::WriteInput("input.xlsx", input);
  } else {
    path = duvo::fuzz::ScratchDir() / "packed.xlsx";
    if (!PackParts(input, path)) return 0;
  }
  const duvo::exchange::SheetRead r = duvo::exchange::ReadXlsx(path, 1);
  if (r.ok) {
    // Rows keep their places: every row is as wide as the widest.
    for (const auto& row : r.rows) {
      if (row.size() != r.rows.front().size()) __builtin_trap();
    }
  } else if (r.message.empty()) {
    __builtin_trap();
  }
  return 0;
}
