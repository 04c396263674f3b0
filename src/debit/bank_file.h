// The bank's fixed 200-byte records of debit files: one field table per record kind, shared by
// the upload writer and the result reader (the machinery is in core/fixed_record.h).
#ifndef DUVO_DEBIT_BANK_FILE_H_
#define DUVO_DEBIT_BANK_FILE_H_

#include <cstddef>

#include "core/fixed_record.h"

namespace duvo::debit {

inline constexpr std::size_t kRecordLength = 200;

using duvo::BankField;
using duvo::BuildRecord;
using duvo::CheckFields;
using duvo::FieldChars;
using duvo::FieldError;
using duvo::FieldKind;
using duvo::FieldProblem;
using duvo::FieldSlots;
using duvo::FieldValues;
using duvo::ProblemWords;
using duvo::RawField;
using duvo::ReadError;
using duvo::ReadRecord;
using duvo::RecordLayout;
using duvo::RecordValues;

const RecordLayout& HeaderLayout();
const RecordLayout& DetailLayout();
const RecordLayout& TrailerLayout();

}  // namespace duvo::debit

#endif  // DUVO_DEBIT_BANK_FILE_H_
