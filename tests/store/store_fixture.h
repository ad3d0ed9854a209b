// A machine for the store's and the catalog's tests: an empty key script (a key wait ends the
// run), drive C: an in-memory medium behind a fault plan, the current directory, and a Store
// over it. Fatal reports are caught as the ProgramEnded they throw.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/testing/fault_volume.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/testing/memory_volume.h"
#include "store/store.h"

namespace tallivo::testing {

struct StoreMachine {
  StoreMachine() : machine(terminal, std::make_unique<platform::MemoryPrinter>()), store(machine) {
    auto medium = std::make_unique<MemoryVolume>();
    volume = medium.get();
    machine.dos().add_medium(platform::DriveNumber{2}, platform::make_fault_volume(std::move(medium), faults), false);
    EXPECT_EQ(machine.dos().set_start("C:\\"), platform::dos_ok);
  }

  platform::HeadlessTerminal terminal;
  platform::Machine machine;
  std::shared_ptr<platform::FaultPlan> faults = std::make_shared<platform::FaultPlan>();
  MemoryVolume* volume = nullptr;
  store::Store store;
};

// Runs what must end the program and returns how it ended; fails the test when it returns.
inline platform::ProgramEnded expect_program_end(const std::function<void()>& run) {
  try {
    run();
  } catch (const platform::ProgramEnded& ended) {
    return ended;
  }
  ADD_FAILURE() << "the program did not end";
  return {-1, ""};
}

}  // namespace tallivo::testing
