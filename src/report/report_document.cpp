/*
 * Splits a cell into lines. A column that does not wrap keeps the text whole; a wrapping column
 * goes through WrapForMemo, and an empty result gives one empty line.
 */
#include "report/report_document.h"

#include "core/big5_text.h"

namespace duvo::report {

std::vector<std::string> CellLines(const ReportColumn& column, const std::string& text) {
  if (column.wrap_bytes <= 0) return {text};
  std::vector<std::string> lines = WrapForMemo(text, static_cast<std::size_t>(column.wrap_bytes));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace duvo::report
