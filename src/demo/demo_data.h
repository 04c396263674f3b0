// A small realistic company to try every window with: banks and branches, a company account,
// code tables, a key set, payment groups with their keys, a dozen payers and a few waiting debit
// records.
#ifndef DUVO_DEMO_DEMO_DATA_H_
#define DUVO_DEMO_DEMO_DATA_H_

#include "core/clock.h"
#include "core/db/connection.h"
#include "setup/installation.h"

namespace duvo {

inline constexpr char kDemoCompanyId[] = "01";

// Fills the demonstration company "01" into the shared database and its company database.
void AddDemoData(db::Connection& pub, db::Connection& data, const Clock& clock);
// The same as an installation option.
InstallOptions::Demo DemoCompany();

}  // namespace duvo

#endif  // DUVO_DEMO_DEMO_DATA_H_
