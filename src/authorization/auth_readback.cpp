/*
 * Reads a just-written authorization file back through its header, detail and trailer layouts and
 * compares what it holds with what was meant. ReadAuthFileBack takes the first non-blank line as
 * the header, the last as the trailer and every line between as a detail. It keeps each detail's
 * request key and the trailer's count. CheckAuthFileReadBack turns a failed read into a
 * ReadBackUnreadable message and otherwise leaves the comparison to CompareReadBack.
 */
#include "authorization/auth_readback.h"

#include <cstdlib>

#include "authorization/auth_file.h"
#include "shared/strings.h"

namespace duvo::authorization {

std::optional<ReadBackContent> ReadAuthFileBack(const std::filesystem::path& path,
                                                std::string* why) {
  const std::optional<std::string> bytes = ReadBackBytes(path);
  if (!bytes) {
    *why = "無法讀取 " + path.string();
    return std::nullopt;
  }
  // With exactly two lines there are no details, so the loop below adds nothing and items stays
  // empty.
  const std::vector<NumberedLine> lines = NonBlankLines(*bytes);
  if (lines.size() < 2) {
    *why = "缺少首筆或尾筆資料";
    return std::nullopt;
  }
  ReadBackContent found;
  // One value buffer serves all three records; each ReadRecord call refills it before its fields
  // are used.
  RecordValues v;
  if (const auto bad = ReadRecord(AuthHeaderLayout(), lines.front().text, lines.front().no, &v)) {
    *why = bad->Text();
    return std::nullopt;
  }
  const RecordLayout& detail = AuthDetailLayout();
  // These are static, so they are looked up on the first call only and reused by every later call.
  static const std::size_t year = detail.Index("year");
  static const std::size_t serial = detail.Index("serial");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (const auto bad = ReadRecord(detail, lines[i].text, lines[i].no, &v)) {
      *why = bad->Text();
      return std::nullopt;
    }
    // The key is the trimmed year followed by the trimmed serial; the second member stays 0
    // because the file carries no amounts.
    found.items.push_back({Trim(v[year]) + Trim(v[serial]), 0});
  }
  const RecordLayout& trailer = AuthTrailerLayout();
  if (const auto bad = ReadRecord(trailer, lines.back().text, lines.back().no, &v)) {
    *why = bad->Text();
    return std::nullopt;
  }
  // std::atoll yields 0 for text it cannot parse rather than failing.
  found.count = std::atoll(Trim(v[trailer.Index("count")]).c_str());
  return found;
}

std::optional<std::string> CheckAuthFileReadBack(const std::filesystem::path& path,
                                                 const ReadBackContent& meant) {
  std::string why;
  const std::optional<ReadBackContent> found = ReadAuthFileBack(path, &why);
  if (!found) return ReadBackUnreadable(why);
  return CompareReadBack(meant, *found);
}

}  // namespace duvo::authorization
