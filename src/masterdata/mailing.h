// Mailing to customers: the list of customers with their mailing addresses (Wkct), the clerk's
// choice among them, and what a print run makes of the chosen ones: address labels (WKAP, by
// name) or the post office's bulk registered-mail list (WKPRND) in groups of twenty lines with
// consecutive registered-mail numbers.
#ifndef DUVO_MASTERDATA_MAILING_H_
#define DUVO_MASTERDATA_MAILING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/refusal.h"
#include "report/mail_documents.h"

namespace duvo::masterdata {

// The lines of one page of the registered-mail list: the post office takes letters in groups of
// twenty, each group on its own form.
inline constexpr int kMailLinesPerPage = 20;
// The address column of the form holds 32 Big5 bytes per line.
inline constexpr std::size_t kMailAddressBytes = 32;
inline constexpr int kHighestMailNumber = 999999;

// How many customers the company has (the window shows the busy panel for a long list).
[[nodiscard]] std::int64_t MailingCustomerCount(db::Connection& data);

// Empties the mailing scratch tables (Wkct, WKPRND, WKAP) and fills Wkct with every customer of
// the company in customer-number order, all chosen; the category's description comes from the
// shared phrases. Gives the number of customers.
std::int64_t FillMailingList(db::Connection& pub, db::Connection& data, db::Connection& work);

// The keys the list is searched and ordered by.
enum class MailingKey { kNumber, kName, kCategory };
// The grid's order for a key (plain column names).
const char* MailingOrder(MailingKey key);
// The column a key searches.
const char* MailingKeyColumn(MailingKey key);
// The first row (its physical key) in the key's order whose key begins with the trimmed text;
// the first row of all for an empty text; nothing when no row matches.
[[nodiscard]] std::optional<std::int64_t> FindMailingRow(db::Connection& work, MailingKey key,
                                                         const std::string& text);

// Chooses exactly the customers whose number lies between low and high (an empty end is open).
// Gives the number chosen.
std::int64_t ChooseMailingRange(db::Connection& work, const std::string& low,
                                const std::string& high);
[[nodiscard]] std::int64_t ChosenMailingCount(db::Connection& work);

// What a print run makes.
enum class MailingOutput { kLabels, kRegisteredMail };

// One line of the registered-mail list, or one label.
struct MailLine {
  std::string customer, name, postal_code, address, contact, owner;
  std::string sequence;     // within the group of twenty: "01" ... "20"
  std::string mail_number;  // six digits, or empty without a start number
  std::string key;          // running line number: "00001", ...
  // A line added to fill the last group: only its sequence and line number are set.
  bool blank() const { return customer.empty() && name.empty(); }
};

// The fields of the window a refusal can concern.
enum class MailingField { kNone, kStartNumber, kList };
using MailingRefusal = Refusal<MailingField>;

// The start number as the field shows it once left: a number of fewer than six digits gets
// leading zeros; anything else is left as typed, so the clerk sees what is refused.
std::string PadStartNumber(const std::string& text);

// The start number of the registered-mail numbers for `count` letters: none for an empty text;
// refused when it is not a whole number of up to six digits, or when the last letter's number
// would pass 999999 (the refusal says how many letters would be left without a number).
MailingRefusal CheckStartNumber(const std::string& text, std::int64_t count,
                                std::optional<int>* start);

// The lines of the chosen customers in the grid's order: the sequence runs 1 to 20 and starts
// again, the line number counts from 1, and the registered-mail number rises from the start.
[[nodiscard]] std::vector<MailLine> NumberMailLines(db::Connection& work, MailingKey order,
                                                    std::optional<int> start);
// Appends blank lines (sequence and line number only) until the last group has twenty lines.
void FillLastGroup(std::vector<MailLine>* lines);

struct [[nodiscard]] MailingRun {
  MailingRefusal refusal;
  // Labels: one per chosen customer, by name. Registered mail: whole pages of twenty lines.
  std::vector<MailLine> lines;
  bool ok() const { return !refusal.refused(); }
};
// A print run: checks the start number (registered mail only), numbers the chosen customers in
// the grid's order and writes WKPRND (every line, blanks included) and WKAP (one row per
// customer); the lines come back in the order they are printed.
MailingRun PrepareMailing(db::Connection& work, MailingKey order, MailingOutput output,
                          const std::string& start_text);
// The labels of the last run, ordered by customer name.
[[nodiscard]] std::vector<MailLine> LabelsByName(db::Connection& work);
// The registered-mail lines of the last run are forgotten once the list has been shown.
void ForgetRegisteredMail(db::Connection& work);

// The sender printed on the list: the company's name, mailing address and telephone.
struct MailSender {
  std::string name, address, telephone;
};
[[nodiscard]] MailSender MailSenderOf(db::Connection& pub, const std::string& company_id);

// Text cut into lines of at most `width` Big5 bytes; a character that would straddle the end of a
// line begins the next one, so none is ever split. Line breaks in the text end a line early.
[[nodiscard]] std::vector<std::string> WrapBig5Lines(std::string_view text, std::size_t width);
// The address column of a line of the form: the postal code followed by the address, in lines of
// 32 bytes.
[[nodiscard]] std::vector<std::string> MailAddressLines(const MailLine& line);

// The labels and the registered-mail list of a run's lines, as they are painted.
[[nodiscard]] std::vector<report::LabelText> LabelTextsOf(const std::vector<MailLine>& lines);
[[nodiscard]] report::RegisteredMailForm RegisteredMailFormOf(const MailSender& sender,
                                                              const std::vector<MailLine>& lines);

}  // namespace duvo::masterdata

#endif  // DUVO_MASTERDATA_MAILING_H_
