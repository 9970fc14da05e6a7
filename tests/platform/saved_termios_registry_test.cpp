/*
 * Pseudo-terminals stand in for serial devices while settings are saved, registered, spoiled by
 * raw mode and restored. The registry is shared by the whole process, so each test must unregister
 * the slots it took before its descriptors are closed. ICANON in the local flags tells cooked from
 * raw.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/SavedTermiosRegistry.h"

namespace veq::platform {
namespace {

// Owns both ends and closes them when the test leaves its scope, also after a failed ASSERT.
struct PtyPair {
  PtyPair() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~PtyPair() {
    close(master);
    close(slave);
  }
  int master = -1;
  int slave = -1;
};

tcflag_t LocalFlags(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  return tio.c_lflag;
}

void MakeRaw(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
}

TEST(SavedTermiosRegistry, PutsBackTheRegisteredDevicesAndOnlyThem) {
  PtyPair kept;
  PtyPair closed;
  SavedTermios2 keptSaved;
  SavedTermios2 closedSaved;
  ASSERT_EQ(SaveTermios2(kept.slave, keptSaved), 0);
  ASSERT_EQ(SaveTermios2(closed.slave, closedSaved), 0);
  const tcflag_t cooked = LocalFlags(kept.slave);
  // The terminal has to start out cooked, or the comparison after MakeRaw and the restore would
  // prove nothing.
  ASSERT_NE(cooked & ICANON, 0u);

  const int keptSlot = RegisterSavedTermios(kept.slave, keptSaved);
  const int closedSlot = RegisterSavedTermios(closed.slave, closedSaved);
  ASSERT_GE(keptSlot, 0);
  ASSERT_GE(closedSlot, 0);
  EXPECT_NE(keptSlot, closedSlot);
  UnregisterSavedTermios(closedSlot);

  MakeRaw(kept.slave);
  MakeRaw(closed.slave);
  RestoreRegisteredTermios();
  EXPECT_EQ(LocalFlags(kept.slave), cooked);
  // A device given back by its port is left to the port.
  EXPECT_EQ(LocalFlags(closed.slave) & ICANON, 0u);

  // Still registered: a second ending restores again.
  MakeRaw(kept.slave);
  RestoreRegisteredTermios();
  EXPECT_EQ(LocalFlags(kept.slave), cooked);
  UnregisterSavedTermios(keptSlot);
}

TEST(SavedTermiosRegistry, AFullTableSaysSoAndFreedSlotsAreUsedAgain) {
  PtyPair pty;
  SavedTermios2 saved;
  ASSERT_EQ(SaveTermios2(pty.slave, saved), 0);
  std::vector<int> slots;
  // Registers the same descriptor again and again until a negative slot reports that the table is
  // full.
  for (int slot; (slot = RegisterSavedTermios(pty.slave, saved)) >= 0;) slots.push_back(slot);
  // Other tests in this program may hold slots of their own.
  EXPECT_LE(slots.size(), static_cast<size_t>(kSavedTermiosSlots));
  EXPECT_FALSE(slots.empty());
  UnregisterSavedTermios(slots.back());
  // With the table full, the slot just freed is the only one to be had. Getting it back also keeps
  // the vector a true list of what must be unregistered below.
  EXPECT_EQ(RegisterSavedTermios(pty.slave, saved), slots.back());
  for (int slot : slots) UnregisterSavedTermios(slot);
  // Numbers just outside the table at either end, -1 being what a failed registration may leave,
  // have to be accepted without harm.
  UnregisterSavedTermios(-1);
  UnregisterSavedTermios(kSavedTermiosSlots);
}

}  // namespace
}  // namespace veq::platform
