#include "debit/ui/notice_send.h"

#include "core/ui/form_conventions.h"

namespace duvo::ui {

// Replaced by the SMTP sender; until then the window says so instead of pretending to send.
void SendNoticesOfList(Desktop&, QWidget* parent) {
  ShowMessage(parent, Box::kNotice, QStringLiteral("郵件寄送尚未設定。"));
}

void OpenMailSettings(Desktop&, QWidget* parent) {
  ShowMessage(parent, Box::kNotice, QStringLiteral("郵件寄送尚未設定。"));
}

}  // namespace duvo::ui
