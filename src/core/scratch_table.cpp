/*
 * Builds SQL for a grid over one schema table. The constructor resolves the table through the
 * schema once, and every query then splices in table_ and the caller's column names, order and
 * filter condition, binding only values. Callers check names and orders first with RequireColumn,
 * HasColumn and RequireOrder. The ids Page returns come from the connection's RowIdName and feed
 * MarkOf and SetSelected.
 */
#include "core/scratch_table.h"

namespace duvo {

ScratchTable::ScratchTable(db::Connection& db, const std::string& table, db::DbKind kind)
    : db_(db), def_(db::FindTable(kind, table)) {
  // def_ must be set before anything reads it, since every other method dereferences it without a
  // check.
  if (!def_) throw db::Error("沒有這個資料表：" + table);
  // The schema's spelling replaces the caller's, so "wkacmpay" becomes "WkAcmPay" in every query.
  table_ = def_->name;
}

bool ScratchTable::HasColumn(const std::string& column) const {
  return def_->FindColumn(column) != nullptr;
}

void ScratchTable::RequireColumn(const std::string& column) const {
  if (!HasColumn(column)) throw db::Error("工作資料表沒有欄位：" + column);
}

void ScratchTable::RequireOrder(const std::string& order_by) {
  std::size_t start = 0;
  // Using `<=` lets a final empty part after a trailing comma be visited, and an all-space part is
  // skipped, so "" and "A, " pass. The name checked is each part's first word, before any
  // direction: "WKPAYDATE, WKSEQNO DESC" checks WKPAYDATE, then WKSEQNO.
  while (start <= order_by.size()) {
    const std::size_t comma = order_by.find(',', start);
    const std::string part =
        order_by.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) {
      const std::size_t end = part.find(' ', first);
      const std::string name = part.substr(first, end == std::string::npos ? end : end - first);
      if (!db::IsPlainIdentifier(name)) throw db::Error("排序欄位不合法：" + part);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::int64_t ScratchTable::Count(const Filter& filter) const {
  return db_
      .Scalar("SELECT COUNT(*) FROM " + table_ +
                  (filter.condition.empty() ? std::string() : " WHERE " + filter.condition),
              filter.params)
      .AsInt();
}

std::vector<ScratchTable::PageRow> ScratchTable::Page(const std::vector<std::string>& columns,
                                                      const std::string& alert_column,
                                                      const Filter& filter,
                                                      const std::string& order_by, int limit,
                                                      std::int64_t offset) const {
  std::vector<PageRow> page;
  // The row id comes first under a fixed alias, so the requested columns sit at positions 1 to n,
  // as the read loop below expects.
  std::string sql = "SELECT " + db_.RowIdName() + " AS GRIDROWID";
  for (const std::string& c : columns) sql += ", " + c;
  // COALESCE turns NULL into '', so the flag is 1 only for a non-empty value and is never NULL.
  if (!alert_column.empty()) sql += ", COALESCE(" + alert_column + ", '') <> '' AS GRIDALERT";
  sql += " FROM " + table_;
  if (!filter.condition.empty()) sql += " WHERE " + filter.condition;
  // Without an order, rows come in row-id order, so pages follow one another in a fixed order.
  sql += " ORDER BY " + (order_by.empty() ? db_.RowIdName() : order_by);
  sql += " LIMIT ? OFFSET ?";
  // Limit and offset go after the filter's values because their placeholders come last in the
  // text.
  db::Params params = filter.params;
  params.emplace_back(static_cast<long long>(limit));
  params.emplace_back(static_cast<long long>(offset));
  db_.QueryEach(sql, params, [&](const db::Row& row) {
    PageRow r;
    r.id = row.Int("GRIDROWID");
    for (std::size_t i = 0; i < columns.size(); ++i) r.values.push_back(row[i + 1].AsText());
    if (!alert_column.empty()) r.alert = row.Int("GRIDALERT") != 0;
    page.push_back(std::move(r));
    return true;
  });
  return page;
}

ScratchTable::Totals ScratchTable::Selected(const std::string& selection_column,
                                            const std::string& amount_column) const {
  Totals t;
  // Only the exact text "*" counts as selected; empty or NULL does not.
  const std::string where = " WHERE " + selection_column + " = '*'";
  t.count = db_.Scalar("SELECT COUNT(*) FROM " + table_ + where).AsInt();
  if (!amount_column.empty()) {
    t.amount =
        db_.Scalar("SELECT COALESCE(SUM(" + amount_column + "), 0) FROM " + table_ + where).AsInt();
  }
  return t;
}

std::optional<ScratchTable::Mark> ScratchTable::MarkOf(std::int64_t id,
                                                       const std::string& selection_column,
                                                       const std::string& amount_column) const {
  std::unique_ptr<db::Row> current =
      db_.QueryOne("SELECT " + selection_column + " AS GRIDSELECTED, " +
                       (amount_column.empty() ? std::string("0") : amount_column) +
                       " AS GRIDAMOUNT FROM " + table_ + " WHERE " + db_.RowIdName() + " = ?",
                   {static_cast<long long>(id)});
  if (!current) return std::nullopt;
  return Mark{current->Text("GRIDSELECTED") == "*", current->Int("GRIDAMOUNT")};
}

void ScratchTable::SetSelected(std::int64_t id, const std::string& selection_column,
                               bool selected) {
  db_.Execute(
      "UPDATE " + table_ + " SET " + selection_column + " = ? WHERE " + db_.RowIdName() + " = ?",
      {selected ? "*" : "", static_cast<long long>(id)});
}

void ScratchTable::SetAllSelected(const std::string& selection_column, bool selected) {
  db_.Execute("UPDATE " + table_ + " SET " + selection_column + " = ?", {selected ? "*" : ""});
}

}  // namespace duvo
