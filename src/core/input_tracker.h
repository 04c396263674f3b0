// Tells whether anything in an editing window differs from what was loaded or saved: one entry per
// input control, with the value when it was last left and the value at the last load or save.
#ifndef DUVO_CORE_INPUT_TRACKER_H_
#define DUVO_CORE_INPUT_TRACKER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace duvo {

class TInputTracker {
 public:
  // Adds an entry with both values equal to `value`; nothing when the control is known.
  void Register(std::string_view control, std::string_view value);
  void SetBase(std::string_view control, std::string_view value);
  void SetCurrent(std::string_view control, std::string_view value);
  bool IsModified() const;
  std::string CurrentValue(std::string_view control) const;
  std::string BaseValue(std::string_view control) const;
  bool CurrentAsBool(std::string_view control) const { return CurrentValue(control) == "True"; }
  // Every entry's base becomes its current value (after a save).
  void AcceptAll();

 private:
  struct Entry {
    std::string current;
    std::string base;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// The nearest item of a list to a typed text, comparing `length` characters from `start` of each
// item: the first item whose part equals the text's, else the first item whose part sorts after
// it, else the last item. -1 for an empty list. Used by every list searched by typing.
int NearIndexFromLB(const std::vector<std::string>& items, std::string_view text,
                    std::size_t start, std::size_t length);

}  // namespace duvo

#endif  // DUVO_CORE_INPUT_TRACKER_H_
