/*
 * Checks which menu items VisibleMenuItems shows for sample rights, for both service login kinds,
 * and for items without a window. It also checks that MayUse follows the same rules. Most tests
 * pass All, treating every window as present, so only the rules and the parent chain decide.
 */
#include "access/menu.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

bool All(const std::string&) { return true; }

TEST(MenuTest, DebitOnlyUserSeesTheDebitMenuAndAbout) {
  MenuRights r;
  r.URPFNEW = true;
  std::set<std::string> v = VisibleMenuItems(r, All);
  EXPECT_TRUE(v.count("MumP") && v.count("P00A") && v.count("P06"));
  EXPECT_TRUE(v.count("MumH") && v.count("H1"));
  // S1C is always allowed, but MumS needs the administrator flag or URSYSNEW, and hiding MumS
  // hides everything under it.
  EXPECT_FALSE(v.count("MumS"));  // neither password change nor company switch
  EXPECT_FALSE(v.count("S1C"));
  EXPECT_FALSE(v.count("MumR"));
}

TEST(MenuTest, NoRightsLeaveOnlyTheEndMenu) {
  std::set<std::string> v = VisibleMenuItems(MenuRights{}, All);
  // The end menu and its two items are allowed for everyone; every other menu needs some right.
  EXPECT_EQ(v, (std::set<std::string>{"MumQ", "Q1", "Q2"}));
}

TEST(MenuTest, AdministratorWithoutCompanyRights) {
  MenuRights r;
  r.admin = true;
  std::set<std::string> v = VisibleMenuItems(r, All);
  for (const char* id : {"MumS", "S1", "S1A", "S1B", "S1C", "S1D", "S2", "S2C", "S2D", "S3", "S8",
                         "S8D", "SB"}) {
    EXPECT_TRUE(v.count(id)) << id;
  }
  // S4 is allowed but none of its items are, so it has no shown child; S5 and S9 are hidden the
  // same way, and MumH needs a company right.
  for (const char* id : {"S2A", "S4", "S5", "S9", "MumH", "MumP"}) EXPECT_FALSE(v.count(id)) << id;
}

TEST(MenuTest, AccountItemFollowsEitherSystemRight) {
  MenuRights r;
  r.URSYSMOD = true;
  // The system menu itself needs URSYSNEW or the administrator flag.
  EXPECT_FALSE(VisibleMenuItems(r, All).count("S4A"));
  r.admin = true;
  std::set<std::string> v = VisibleMenuItems(r, All);
  EXPECT_TRUE(v.count("S4A"));
  EXPECT_FALSE(v.count("S4B"));
}

TEST(MenuTest, ServiceLoginsHaveFixedSets) {
  MenuRights office;
  office.service = ServiceKind::kOffice;
  MenuRights branch;
  branch.service = ServiceKind::kBranch;
  std::set<std::string> o = VisibleMenuItems(office, All);
  std::set<std::string> b = VisibleMenuItems(branch, All);
  EXPECT_TRUE(o.count("S8D") && o.count("S5D") && o.count("H1"));
  EXPECT_FALSE(o.count("H3") || o.count("S2") || o.count("MumP") || o.count("S1C"));
  EXPECT_TRUE(b.count("S2C") && b.count("S2D") && b.count("S4A"));
  // The branch set leaves out S2A and S4B, even though a URSYSNEW user would see them.
  EXPECT_FALSE(b.count("S2A") || b.count("S4B"));
}

TEST(MenuTest, ItemsWithoutAWindowAndEmptySubmenusStayHidden) {
  MenuRights r;
  r.admin = true;
  r.URSYSNEW = true;
  std::set<std::string> v =
      VisibleMenuItems(r, [](const std::string& id) { return id == "S1B" || id == "Q1"; });
  // Only S1B and Q1 have windows, so each of them keeps its chain of parents and every other
  // submenu is left empty and hidden.
  EXPECT_EQ(v, (std::set<std::string>{"MumS", "S1", "S1B", "MumQ", "Q1"}));
  EXPECT_TRUE(FindMenuItem("S4A")->company_required);
  EXPECT_EQ(FindMenuItem("Q2")->caption, "&2.登  出");
}

TEST(MenuTest, CommandsCheckTheRightOfTheirMenuItem) {
  MenuRights debit_only;
  debit_only.URPFNEW = true;
  EXPECT_TRUE(MayUse(debit_only, "P01"));
  EXPECT_FALSE(MayUse(debit_only, "R1"));
  EXPECT_FALSE(MayUse(debit_only, "S4B"));
  MenuRights system;
  system.URSYSNEW = true;
  EXPECT_TRUE(MayUse(system, "S4B"));
  // The system menu is reachable through URSYSNEW, but the user-setting item itself needs the
  // administrator flag.
  EXPECT_FALSE(MayUse(system, "S1B"));  // administrators only
}

}  // namespace
}  // namespace duvo
