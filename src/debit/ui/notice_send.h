// The e-mail notices of the debit query window: F3 sends the notices of the listed rows, and the
// mail settings window of the installation is reachable from the same window.
#ifndef DUVO_DEBIT_UI_NOTICE_SEND_H_
#define DUVO_DEBIT_UI_NOTICE_SEND_H_

#include <QWidget>

#include "core/ui/desktop.h"

namespace duvo::ui {

// Sends the notices of every row of the query list (the work table the query window filled),
// with progress, a stop button and the outcome shown at the end. Says what is missing when the
// mail settings are not complete.
void SendNoticesOfList(Desktop& desktop, QWidget* parent);

// The installation's mail settings (server, port, sender, user, password, security mode).
void OpenMailSettings(Desktop& desktop, QWidget* parent);

}  // namespace duvo::ui

#endif  // DUVO_DEBIT_UI_NOTICE_SEND_H_
