// A timed driver for the list windows (offscreen): how long after F2 the first rows show, and how
// long until the whole list is there, over many waiting debit records of one debit date
// (default 1,000,000; the first argument changes it). The maintenance list and the upload list
// are timed one after the other on the same data; then those records are sent and the bank's
// answer to all of them is imported through the result list (the import and its list together);
// then the customer list over 100,000 customers (the second argument changes it), which pages its
// table directly: from opening to the first rows shown. Figures are for reading, never asserted.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "core/db/connection.h"
#include "debit/ui/debit_lists.h"
#include "debit/ui/debit_windows.h"
#include "debit/upload.h"
#include "masterdata/ui/customer_windows.h"
#include "support/ui_fixture.h"

#include "bench_data.h"

namespace {

using duvo::bench::Clock;
using duvo::bench::Seconds;
using duvo::db::Connection;

void GenerateCustomers(Connection& data, long n) {
  duvo::db::Transaction tx(data, duvo::db::TxMode::kImmediate);
  for (long i = 0; i < n; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "C%09ld", i);
    data.Execute(
        "INSERT INTO CTBASE (CTID, CTNAME, CTGRP, CTKEYDATE) VALUES (?, ?, 'A01', '20261201')",
        {std::string(id), "客戶" + std::to_string(i)});
  }
  tx.Commit();
}

// Presses F2 through `list`, then lets the event loop run until the fill is complete.
template <typename Window, typename List>
void Time(const char* name, Window& window, List list) {
  const Clock::time_point start = Clock::now();
  list();
  QApplication::processEvents();  // the first page painted
  const double first = Seconds(start);
  const int first_rows = window.model()->rowCount();
  while (window.filler()->filling()) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double complete = Seconds(start);
  std::printf("%-12s first rows %7.3f s (%d rows shown)   complete %7.3f s (%d rows, %s)\n", name,
              first, first_rows, complete, window.model()->TotalRows(),
              window.Totals().toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  duvo::testing::DesktopFixture f;
  f.LogInToDemoCompany();
  const Clock::time_point made = Clock::now();
  duvo::bench::GenerateWaitingDebits(*f.session().connectionData, n, {"3026121", 'B', true});
  std::printf("%ld waiting records made in %.1f s\n", n, Seconds(made));
  {
    duvo::ui::TFrmN0AcmPayG window(f.desktop());
    window.show();
    Time("maintenance", window, [&] { window.Select(); });
  }
  {
    duvo::ui::TFrmN0AcmPayBk window(f.desktop());
    window.show();
    window.payDate()->setDigits(QStringLiteral("1151214"));
    Time("upload", window, [&] { window.List(); });
  }
  {
    // The records go out through the command line's upload, and the answer comes back.
    const Clock::time_point sent = Clock::now();
    const std::filesystem::path up = f.home() / "bench-up.txt";
    const std::filesystem::path result = f.home() / "bench-result.txt";
    const duvo::debit::UploadResult written = duvo::debit::WriteUploadOf(
        *f.session().connectionData, {"83120451", "1A000001"}, {"20261214", "", "", "", ""},
        false, up, "BENCH", f.clock(), [](const duvo::debit::UploadRow&) {});
    duvo::bench::WriteBankAnswer(up, result);
    std::printf("%zu records sent and answered in %.1f s%s\n", written.records, Seconds(sent),
                written.ok ? "" : (" (" + written.message + ")").c_str());
    // The closing notice (and the offer of the result rules) is answered as it comes.
    duvo::testing::BoxRecorder boxes;
    duvo::ui::TFrmN0AcmPayBKBR window(f.desktop());
    window.show();
    window.pathEdit()->setText(QString::fromStdString(result.string()));
    Time("result", window, [&] { window.Import(); });
  }
  const long customers = argc > 2 ? std::atol(argv[2]) : 100000;
  GenerateCustomers(*f.session().connectionData, customers);
  {
    const Clock::time_point start = Clock::now();
    duvo::ui::TFrmS5ACmG window(f.desktop());
    window.show();
    QApplication::processEvents();
    std::printf("%-12s first rows %7.3f s (%d rows shown of %d)\n", "customers", Seconds(start),
                window.model()->rowCount(), window.model()->TotalRows());
  }
  return 0;
}
