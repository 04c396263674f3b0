// A grid's view of one table (a scratch table of the work database by default): counted and read
// page by page, with a selection column and its totals. Table, columns and order are checked
// against the schema once, so the text put together here only ever names known columns.
#ifndef DUVO_CORE_SCRATCH_TABLE_H_
#define DUVO_CORE_SCRATCH_TABLE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/db/schema.h"

namespace duvo {

class ScratchTable {
 public:
  // Throws db::Error when the table is not one of that kind of database.
  ScratchTable(db::Connection& db, const std::string& table, db::DbKind kind = db::DbKind::kWork);

  const std::string& name() const { return table_; }
  db::Connection& connection() const { return db_; }
  // Throws db::Error when the table has no such column.
  void RequireColumn(const std::string& column) const;
  bool HasColumn(const std::string& column) const;
  // Throws db::Error unless every part of the order names a plain column (an optional
  // direction after it).
  static void RequireOrder(const std::string& order_by);

  // Rows meeting a condition with bound values (empty: every row).
  struct Filter {
    std::string condition;
    db::Params params;
  };
  std::int64_t Count(const Filter& filter) const;

  struct PageRow {
    std::int64_t id = 0;
    std::vector<std::string> values;
    bool alert = false;  // the alert column is not empty
  };
  // Up to `limit` rows from `offset`, in the order given (empty: the physical order).
  std::vector<PageRow> Page(const std::vector<std::string>& columns,
                            const std::string& alert_column, const Filter& filter,
                            const std::string& order_by, int limit, std::int64_t offset) const;

  // How many rows are selected ("*" in the selection column) and the sum of their amounts (0
  // without an amount column).
  struct Totals {
    std::int64_t count = 0;
    std::int64_t amount = 0;
  };
  Totals Selected(const std::string& selection_column, const std::string& amount_column) const;

  // A row's selection and amount; none when the row is gone.
  struct Mark {
    bool selected = false;
    std::int64_t amount = 0;
  };
  std::optional<Mark> MarkOf(std::int64_t id, const std::string& selection_column,
                             const std::string& amount_column) const;
  void SetSelected(std::int64_t id, const std::string& selection_column, bool selected);
  void SetAllSelected(const std::string& selection_column, bool selected);

 private:
  db::Connection& db_;
  std::string table_;
  const db::TableDef* def_;
};

}  // namespace duvo

#endif  // DUVO_CORE_SCRATCH_TABLE_H_
