/*
 * Turns customers into mailing output through scratch tables in the work database. FillMailingList
 * copies every customer into Wkct with WKACTIVE set to '*' and must run first, because
 * FindMailingRow, ChooseMailingRange and the print run all read Wkct. The clerk's choice lives
 * only in that WKACTIVE flag. PrepareMailing checks the choice, numbers the chosen rows with
 * NumberMailLines and pads the last group with FillLastGroup. It then rewrites WKPRND, with every
 * line, and WKAP, with one row per customer, in one transaction. The remaining functions turn the
 * resulting lines into label texts and registered-mail form rows, wrapping addresses by Big5 byte
 * width.
 */
#include "masterdata/mailing.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/big5_text.h"
#include "core/statements.h"
#include "shared/strings.h"

namespace duvo::masterdata {
namespace {

// Pads on the left and never cuts: ZeroPad(7, 2) gives "07" and ZeroPad(123, 2) gives "123".
std::string ZeroPad(std::int64_t n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// Accepts ASCII digits only, so full-width digits fail. An empty text is not a number.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The column order must match the nine placeholders and the argument order of the WKPRND insert in
// PrepareMailing.
constexpr char kLineColumns[] =
    "WKCTID, WKCTNAME, WKADDRNOM, WKADDRMAIL, WKCONTACT, WKOWNER, WKSNO, WKMAILNO, WKKEY";

// Columns are read by name. That lets LabelsByName alias WKAP's storage columns to these names and
// reuse this mapping.
MailLine LineOf(const db::Row& row) {
  MailLine line;
  line.customer = row.Text("WKCTID");
  line.name = row.Text("WKCTNAME");
  line.postal_code = row.Text("WKADDRNOM");
  line.address = row.Text("WKADDRMAIL");
  line.contact = row.Text("WKCONTACT");
  line.owner = row.Text("WKOWNER");
  line.sequence = row.Text("WKSNO");
  line.mail_number = row.Text("WKMAILNO");
  line.key = row.Text("WKKEY");
  return line;
}

}  // namespace

std::int64_t MailingCustomerCount(db::Connection& data) {
  return data.Scalar("SELECT COUNT(*) FROM CTBASE").AsInt();
}

// The category map is built from the pub connection before the transaction on work starts. If a
// phrase code repeats, emplace keeps the first description read.
std::int64_t FillMailingList(db::Connection& pub, db::Connection& data, db::Connection& work) {
  // The category descriptions are few; read once instead of once per customer.
  std::map<std::string, std::string> categories;
  pub.QueryEach("SELECT PHCODE, PHMSG FROM PHRASE WHERE PHTYPE = '10'", {},
                [&](const db::Row& row) {
                  categories.emplace(Trim(row.Text("PHCODE")), Trim(row.Text("PHMSG")));
                  return true;
                });
  db::Transaction tx(work);
  // Emptying WKPRND and WKAP as well means a print run from before the refill cannot outlive the
  // list it came from.
  for (const char* table : {"Wkct", "WKPRND", "WKAP"}) EmptyWorkTable(work, table);
  std::int64_t rows = 0;
  data.QueryEach(
      "SELECT CTGRP, CTID, CTNAME, CTIDNO, CTTEL, CTFAX, CTOWNER, CTCONTACT1, CTTITLEC1, "
      "CTADDRNOM, CTADDRMAIL, CTBKID1, CTBRID1, CTACNO1 FROM CTBASE ORDER BY CTID",
      {}, [&](const db::Row& row) {
        // WKPKEY comes from ++rows and runs 1, 2, … in CTID order, so its final value is also the
        // count returned. A category with no phrase gets an empty description.
        const std::string category = Trim(row.Text("CTGRP"));
        const auto description = categories.find(category);
        work.Execute(
            "INSERT INTO Wkct (WKPKEY, WKACTIVE, WKCTGRP, WKREMARK, WKCTID, WKCTNAME, WKCTIDNO, "
            "WKTEL, WKFAX, WKOWNER, WKCONTACT1, WKTITLEC1, WKADDRNOM, WKADDRMAIL, WKBANKID1, "
            "WKBANKID2, WKACNO) VALUES (?, '*', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {++rows, category,
             description == categories.end() ? std::string() : description->second,
             Trim(row.Text("CTID")), Trim(row.Text("CTNAME")), Trim(row.Text("CTIDNO")),
             Trim(row.Text("CTTEL")), Trim(row.Text("CTFAX")), Trim(row.Text("CTOWNER")),
             Trim(row.Text("CTCONTACT1")), Trim(row.Text("CTTITLEC1")), Trim(row.Text("CTADDRNOM")),
             Trim(row.Text("CTADDRMAIL")), Trim(row.Text("CTBKID1")), Trim(row.Text("CTBRID1")),
             Trim(row.Text("CTACNO1"))});
        return true;
      });
  tx.Commit();
  return rows;
}

// Name and category orders break ties by customer number, so equal keys always come in the same
// order. kNumber, or any value not listed, falls through to WKCTID.
const char* MailingOrder(MailingKey key) {
  switch (key) {
    case MailingKey::kName:
      return "WKCTNAME, WKCTID";
    case MailingKey::kCategory:
      return "WKCTGRP, WKCTID";
    case MailingKey::kNumber:
      break;
  }
  return "WKCTID";
}

// The same key-to-column mapping as MailingOrder, without the tie-breaker.
const char* MailingKeyColumn(MailingKey key) {
  switch (key) {
    case MailingKey::kName:
      return "WKCTNAME";
    case MailingKey::kCategory:
      return "WKCTGRP";
    case MailingKey::kNumber:
      break;
  }
  return "WKCTID";
}

// The prefix is compared to the first CharCount(wanted) characters of the column. For example,
// "客戶00" compares 4 characters, so "客戶001" matches. An empty text gives SUBSTR(col, 1, 0) = '',
// which every non-null row meets, so the first row in the order is returned. Only the fixed column
// and order strings are spliced into the SQL; the text is always bound.
std::optional<std::int64_t> FindMailingRow(db::Connection& work, MailingKey key,
                                           const std::string& text) {
  const std::string wanted = Trim(text);
  const std::string column = MailingKeyColumn(key);
  // Compared by characters, not by a LIKE pattern: "%" and "_" in a name are plain characters.
  std::unique_ptr<db::Row> row =
      work.QueryOne("SELECT " + work.RowIdName() + " AS ID FROM Wkct WHERE SUBSTR(" + column +
                        ", 1, ?) = ? " + "ORDER BY " + MailingOrder(key),
                    {static_cast<std::int64_t>(CharCount(wanted)), wanted});
  if (!row) return std::nullopt;
  return row->Int("ID");
}

// Both ends are inclusive: "C003" to "C005" chooses three rows. An empty low end is already below
// every id. Only the high end is swapped for kRangeTop, and that check is made before trimming.
std::int64_t ChooseMailingRange(db::Connection& work, const std::string& low,
                                const std::string& high) {
  const std::string from = Trim(low);
  const std::string to = high.empty() ? std::string(kRangeTop) : Trim(high);
  // All rows are unchosen first and the range is then marked, so earlier choices outside the range
  // do not survive.
  db::Transaction tx(work);
  work.Execute("UPDATE Wkct SET WKACTIVE = ''");
  work.Execute("UPDATE Wkct SET WKACTIVE = '*' WHERE WKCTID >= ? AND WKCTID <= ?", {from, to});
  tx.Commit();
  return ChosenMailingCount(work);
}

std::int64_t ChosenMailingCount(db::Connection& work) {
  return work.Scalar("SELECT COUNT(*) FROM Wkct WHERE WKACTIVE = '*'").AsInt();
}

// "12" becomes "000012" and " 7 " becomes "000007". Anything that is not all digits, or has six or
// more, comes back exactly as typed, untrimmed.
std::string PadStartNumber(const std::string& text) {
  const std::string t = Trim(text);
  if (!AllDigits(t) || t.size() >= 6) return text;
  return std::string(6 - t.size(), '0') + t;
}

MailingRefusal CheckStartNumber(const std::string& text, std::int64_t count,
                                std::optional<int>* start) {
  // start is cleared before any return, so an empty or refused text always leaves it empty.
  start->reset();
  const std::string t = Trim(text);
  if (t.empty()) return MailingRefusal::None();
  // A number the list would print wrongly is never accepted: the post office goes by them.
  // Mail numbers start at 1: a 0 is no number the post office gives.
  if (!AllDigits(t) || t.size() > 6 || std::stoi(t) < 1) {
    return MailingRefusal::Of("掛號起始號碼必須為 6 位以內之數字!", MailingField::kStartNumber,
                              BoxKind::kWarning);
  }
  const int first = std::stoi(t);
  // A count of 0 is treated as 1. With start 999976 and 25 letters, last = 1000000, one past
  // 999999, so the refusal reads "有 1 筆".
  const std::int64_t last = first + std::max<std::int64_t>(count, 1) - 1;
  if (last > kHighestMailNumber) {
    return MailingRefusal::Of("掛號號碼將超過 999999，有 " +
                                  std::to_string(last - kHighestMailNumber) +
                                  " 筆無法編號，請修正掛號起始號碼!",
                              MailingField::kStartNumber, BoxKind::kWarning);
  }
  *start = first;
  return MailingRefusal::None();
}

std::vector<MailLine> NumberMailLines(db::Connection& work, MailingKey order,
                                      std::optional<int> start) {
  std::vector<MailLine> lines;
  // The number is only used, and only advanced, when a start is given; value_or(0) just gives it a
  // defined value otherwise.
  std::int64_t number = start.value_or(0);
  work.QueryEach(
      std::string("SELECT WKCTID, WKCTNAME, WKADDRNOM, WKADDRMAIL, WKCONTACT1, WKOWNER FROM Wkct "
                  "WHERE WKACTIVE = '*' ORDER BY ") +
          MailingOrder(order),
      {}, [&](const db::Row& row) {
        MailLine line;
        line.customer = row.Text("WKCTID");
        line.name = row.Text("WKCTNAME");
        line.postal_code = row.Text("WKADDRNOM");
        line.address = row.Text("WKADDRMAIL");
        line.contact = row.Text("WKCONTACT1");
        line.owner = row.Text("WKOWNER");
        // The index is the line's position before push_back. Index 20 gives sequence "01" and key
        // "00021", which begins the second group.
        const std::int64_t index = static_cast<std::int64_t>(lines.size());
        line.sequence = ZeroPad(index % kMailLinesPerPage + 1, 2);
        line.key = ZeroPad(index + 1, 5);
        if (start) line.mail_number = ZeroPad(number++, 6);
        lines.push_back(std::move(line));
        return true;
      });
  return lines;
}

// Blank lines carry on the same sequence and key counting. 25 lines grow to 40, and an empty
// vector stays empty because 0 % 20 == 0.
void FillLastGroup(std::vector<MailLine>* lines) {
  while (lines->size() % kMailLinesPerPage != 0) {
    MailLine blank;
    const std::int64_t index = static_cast<std::int64_t>(lines->size());
    blank.sequence = ZeroPad(index % kMailLinesPerPage + 1, 2);
    blank.key = ZeroPad(index + 1, 5);
    lines->push_back(std::move(blank));
  }
}

MailingRun PrepareMailing(db::Connection& work, MailingKey order, MailingOutput output,
                          const std::string& start_text) {
  MailingRun run;
  const std::int64_t chosen = ChosenMailingCount(work);
  // Both refusals return before the transaction, so a refused run leaves WKPRND and WKAP as they
  // were.
  if (chosen == 0) {
    run.refusal = MailingRefusal::Of("無符合條件之資料!!", MailingField::kList, BoxKind::kWarning);
    return run;
  }
  std::optional<int> start;
  // Labels never check the start number, so an invalid start text does not stop a label run.
  if (output == MailingOutput::kRegisteredMail) {
    run.refusal = CheckStartNumber(start_text, chosen, &start);
    if (run.refusal) return run;
  }
  std::vector<MailLine> lines = NumberMailLines(work, order, start);
  if (output == MailingOutput::kRegisteredMail) FillLastGroup(&lines);
  db::Transaction tx(work);
  EmptyWorkTable(work, "WKPRND");
  EmptyWorkTable(work, "WKAP");
  for (const MailLine& l : lines) {
    work.Execute(
        std::string("INSERT INTO WKPRND (") + kLineColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {l.customer, l.name, l.postal_code, l.address, l.contact, l.owner, l.sequence,
         l.mail_number, l.key});
    if (l.blank()) continue;
    // WKAP keeps the line under its own column names: the postal code and address go in twice, the
    // sequence in WKBKID, the mail number in WKCKID, the line number in WKTXNO and the name again
    // in WKKEY. LabelsByName reads them back under aliases.
    work.Execute(
        "INSERT INTO WKAP (WKACTIVE, WKCTID, WKCTNAME, WKADDRNOM, WKADDRMAIL, WKADDRNOT, "
        "WKADDRTAX, WKCONTACT, WKBKID, WKCKID, WKOWNER, WKTXNO, WKKEY) "
        "VALUES ('*', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {l.customer, l.name, l.postal_code, l.address, l.postal_code, l.address, l.contact,
         l.sequence, l.mail_number, l.owner, l.key, l.name});
  }
  tx.Commit();
  // Labels are read back from WKAP, so they come by name and never include blanks. Registered mail
  // returns the numbered vector as it is, in grid order with its blank lines.
  run.lines = output == MailingOutput::kLabels ? LabelsByName(work) : std::move(lines);
  return run;
}

// Reads only what the last PrepareMailing wrote. Lines with equal names are ordered by their
// running line number.
std::vector<MailLine> LabelsByName(db::Connection& work) {
  std::vector<MailLine> labels;
  work.QueryEach(
      "SELECT WKCTID, WKCTNAME, WKADDRNOM, WKADDRMAIL, WKCONTACT, WKOWNER, WKBKID AS WKSNO, "
      "WKCKID AS WKMAILNO, WKTXNO AS WKKEY FROM WKAP ORDER BY WKCTNAME, WKTXNO",
      {}, [&](const db::Row& row) {
        labels.push_back(LineOf(row));
        return true;
      });
  return labels;
}

// Only WKPRND is emptied; the label rows in WKAP remain.
void ForgetRegisteredMail(db::Connection& work) { EmptyWorkTable(work, "WKPRND"); }

// An unknown company gives a sender with all fields empty instead of a refusal.
MailSender MailSenderOf(db::Connection& pub, const std::string& company_id) {
  MailSender sender;
  std::unique_ptr<db::Row> row =
      pub.QueryOne("SELECT CONAME, COADDRMAIL, COTEL FROM Company WHERE COID = ?", {company_id});
  if (!row) return sender;
  sender.name = Trim(row->Text("CONAME"));
  sender.address = Trim(row->Text("COADDRMAIL"));
  sender.telephone = Trim(row->Text("COTEL"));
  return sender;
}

std::vector<std::string> WrapBig5Lines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t used = 0;
  // n is limited to the bytes that remain, so a cut-off sequence at the end cannot read past the
  // text. A "\n" ends the current line even when it is empty.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n =
        std::min(Utf8SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string_view ch = text.substr(i, n);
    i += n;
    if (ch == "\r") continue;
    if (ch == "\n") {
      lines.push_back(std::move(line));
      line.clear();
      used = 0;
      continue;
    }
    // Widths are in Big5 bytes: "a" counts 1 and "台" counts 2. So "a台北" at width 4 gives "a台" (3
    // bytes) and "北".
    const std::size_t w = Big5Width(ch);
    // The !line.empty() guard places a character wider than the width alone on its own line rather
    // than looping forever.
    if (used + w > width && !line.empty()) {
      lines.push_back(std::move(line));
      line.clear();
      used = 0;
    }
    line += ch;
    used += w;
  }
  // An empty text still gives one empty line, and a text that ends in "\n" adds no extra line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> MailAddressLines(const MailLine& line) {
  // Without a postal code only the address is wrapped. Without an address the postal code stands
  // alone, unwrapped. A blank line gives {""}.
  if (line.postal_code.empty()) return WrapBig5Lines(line.address, kMailAddressBytes);
  if (line.address.empty()) return {line.postal_code};
  return WrapBig5Lines(line.postal_code + " " + line.address, kMailAddressBytes);
}

std::vector<report::LabelText> LabelTextsOf(const std::vector<MailLine>& lines) {
  std::vector<report::LabelText> labels;
  for (const MailLine& l : lines) {
    // Blank filler lines are dropped, and the order of the remaining lines is kept.
    if (!l.blank()) labels.push_back({l.postal_code, l.address, l.name, l.contact});
  }
  return labels;
}

report::RegisteredMailForm RegisteredMailFormOf(const MailSender& sender,
                                                const std::vector<MailLine>& lines) {
  report::RegisteredMailForm form;
  form.sender_name = sender.name;
  form.sender_address = sender.address;
  form.sender_telephone = sender.telephone;
  // Every line is kept, blanks included, so the form keeps its 20-line groups. A blank line gets
  // no address lines rather than one empty line.
  for (const MailLine& l : lines) {
    form.lines.push_back({l.sequence, l.mail_number, l.name,
                          l.blank() ? std::vector<std::string>{} : MailAddressLines(l)});
  }
  return form;
}

}  // namespace duvo::masterdata
