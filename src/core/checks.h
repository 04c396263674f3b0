// Format and check-digit checks of identity numbers, business numbers, bank accounts, e-mail
// addresses and plain numbers.
#ifndef DUVO_CORE_CHECKS_H_
#define DUVO_CORE_CHECKS_H_

#include <string>
#include <string_view>

namespace duvo {

// A 10-character personal ID (letter, then 1/2/8/9, check digit) or an 8-digit business number.
bool IsValidIdOrBan(std::string_view text);
// A 10-character resident ID with two leading letters. Only accepted while today (ROC, 7 digits)
// is at most 119/12/31, after which the old resident-ID form is no longer issued.
bool IsValidResidentId(std::string_view text, std::string_view today_roc);
// An 11-digit (or longer) account number of the home bank with its check digit in place 11.
bool IsValidAccountNo(std::string_view text);
// Empty passes.
bool IsValidEmail(std::string_view text);
// Every character "0"-"9"; empty passes.
bool IsDigits(std::string_view text);
// IsDigits after removing "-"; the text is changed in place.
bool IsDigitsNoDash(std::string& text);
// IsDigits after removing "," and "$"; the text is changed in place.
bool IsDigitsNoGrouping(std::string& text);
// IsDigits after trimming and removing every ",", "$" and "-"; the text is not changed.
bool IsPlainNumber(std::string_view text);
// Every character an ASCII letter or digit; empty passes.
bool IsAlnum(std::string_view text);

}  // namespace duvo

#endif  // DUVO_CORE_CHECKS_H_
