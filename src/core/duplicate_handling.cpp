/*
 * Converts duplicate actions to and from their short codes, and lets DuplicatePolicy keep one
 * answer: Decide asks through the callback until an answer is marked same_for_rest, then returns
 * that action without asking.
 */
#include "core/duplicate_handling.h"

namespace duvo {

const char* DuplicateCode(DuplicateAction action) {
  switch (action) {
    case DuplicateAction::kSkip: return "SKE";
    case DuplicateAction::kCover: return "COVER";
    case DuplicateAction::kInsert: return "INS";
    case DuplicateAction::kBreak: return "BRK";
  }
  return "SKE";
}

// Exact, case-sensitive match; an unknown code gives nullopt.
std::optional<DuplicateAction> DuplicateFromCode(const std::string& code) {
  for (DuplicateAction a : {DuplicateAction::kSkip, DuplicateAction::kCover,
                            DuplicateAction::kInsert, DuplicateAction::kBreak}) {
    if (code == DuplicateCode(a)) return a;
  }
  return std::nullopt;
}

DuplicateAction DuplicatePolicy::Decide(const std::string& description) {
  if (standing_) return *standing_;
  DuplicateAnswer answer = ask_(description);
  if (answer.same_for_rest) standing_ = answer.action;
  return answer.action;
}

}  // namespace duvo
