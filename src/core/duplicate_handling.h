// What an import does with a record that already exists, and the standing answer "以下採用相同
// 處理方式" that lasts for the rest of one run.
#ifndef DUVO_CORE_DUPLICATE_HANDLING_H_
#define DUVO_CORE_DUPLICATE_HANDLING_H_

#include <functional>
#include <optional>
#include <string>

namespace duvo {

enum class DuplicateAction { kSkip, kCover, kInsert, kBreak };

// "SKE", "COVER", "INS", "BRK".
const char* DuplicateCode(DuplicateAction action);
std::optional<DuplicateAction> DuplicateFromCode(const std::string& code);

struct DuplicateAnswer {
  DuplicateAction action = DuplicateAction::kSkip;
  bool same_for_rest = false;
};

// Keeps the standing answer of one import run. Imports call Decide for every duplicate; the
// question is asked only until the user ticks "以下採用相同處理方式".
class DuplicatePolicy {
 public:
  explicit DuplicatePolicy(std::function<DuplicateAnswer(const std::string& description)> ask)
      : ask_(std::move(ask)) {}
  DuplicateAction Decide(const std::string& description);
  bool has_standing_answer() const { return standing_.has_value(); }

 private:
  std::function<DuplicateAnswer(const std::string&)> ask_;
  std::optional<DuplicateAction> standing_;
};

}  // namespace duvo

#endif  // DUVO_CORE_DUPLICATE_HANDLING_H_
