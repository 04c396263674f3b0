/*
 * Implements the engine-independent parts of the database layer. These are the lenient conversions
 * of a Value, case-insensitive column lookup, and Query, QueryOne and Scalar built on each
 * engine's QueryEach. It also holds the rollback-unless-committed Transaction and the identifier
 * check.
 */
#include "core/db/connection.h"

#include <cstdlib>

#include "shared/strings.h"

namespace duvo::db {

std::string Value::AsText() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v_)) {
    std::string text = std::to_string(*d);
    // Drop trailing zeros of the fixed form: 15.000000 -> 15, 1.500000 -> 1.5.
    if (text.find('.') != std::string::npos) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
  }
  return {};
}

std::int64_t Value::AsInt() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // Truncates toward zero: 2.9 gives 2, -2.9 gives -2.
  if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
  // Reads leading digits only: "12ab" gives 12, and text without leading digits gives 0.
  if (auto* s = std::get_if<std::string>(&v_)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

double Value::AsReal() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) return std::strtod(s->c_str(), nullptr);
  return 0;
}

Columns::Columns(std::vector<std::string> names) : names_(std::move(names)) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Keys are upper-cased so lookups ignore case. emplace keeps the first index when two columns
    // share a name.
    index_.emplace(ToUpperAscii(names_[i]), static_cast<int>(i));
  }
}

int Columns::IndexOf(std::string_view name) const {
  auto it = index_.find(ToUpperAscii(name));
  return it == index_.end() ? -1 : it->second;
}

const Value& Row::Get(std::string_view column) const {
  int i = columns_->IndexOf(column);
  if (i < 0) throw Error("查詢結果沒有欄位 " + std::string(column));
  return values_[static_cast<std::size_t>(i)];
}

std::vector<Row> Connection::Query(std::string_view sql, const Params& params) {
  std::vector<Row> rows;
  QueryEach(sql, params, [&rows](const Row& row) {
    rows.push_back(row);
    return true;
  });
  return rows;
}

std::unique_ptr<Row> Connection::QueryOne(std::string_view sql, const Params& params) {
  std::unique_ptr<Row> first;
  QueryEach(sql, params, [&first](const Row& row) {
    first = std::make_unique<Row>(row);
    // Returning false stops QueryEach after the first row. With no rows, `first` stays null.
    return false;
  });
  return first;
}

Value Connection::Scalar(std::string_view sql, const Params& params) {
  std::unique_ptr<Row> row = QueryOne(sql, params);
  // A row without columns also yields NULL, so the index below never throws.
  if (!row || row->size() == 0) return Value();
  return (*row)[0];
}

Transaction::Transaction(Connection& connection, TxMode mode) : connection_(connection) {
  connection_.Begin(mode);
}

Transaction::~Transaction() {
  if (done_) return;
  // A destructor must not throw, so rollback errors are swallowed. After Commit, done_ skips the
  // rollback.
  try {
    connection_.Rollback();
  } catch (...) {
    // A failed rollback leaves the engine to roll back when the connection closes.
  }
}

void Transaction::Commit() {
  connection_.Commit();
  // done_ is set only once the commit returns. A throwing commit leaves it false, so the
  // destructor still rolls back.
  done_ = true;
}

bool IsPlainIdentifier(std::string_view name) {
  // Only ASCII letters, digits and underscore pass, so names with any other byte, non-ASCII ones
  // included, fail.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace duvo::db
