// A rule the input breaks, as every domain check returns it: the message for the clerk, the
// kind of box it is shown in, and the field it concerns, so a window can put the focus there
// and the command line can name it. An empty message means the input passed.
#ifndef DUVO_CORE_REFUSAL_H_
#define DUVO_CORE_REFUSAL_H_

#include <string>
#include <utility>

namespace duvo {

// The three boxes a refusal can be shown in; a window maps them to its message boxes and their
// fixed titles ("警告視窗", "提示視窗", "訊息視窗").
enum class BoxKind { kWarning, kNotice, kInfo };

// `Field` is the enum of the fields of the form or record being checked; its value-initialised
// member (0) stands for "no particular field".
template <typename Field>
struct [[nodiscard]] Refusal {
  std::string message;
  BoxKind box = BoxKind::kInfo;
  Field field{};

  static Refusal None() { return {}; }
  static Refusal Of(std::string text, Field f = Field{}, BoxKind kind = BoxKind::kInfo) {
    return {std::move(text), kind, f};
  }
  bool refused() const { return !message.empty(); }
  explicit operator bool() const { return refused(); }
};

}  // namespace duvo

#endif  // DUVO_CORE_REFUSAL_H_
