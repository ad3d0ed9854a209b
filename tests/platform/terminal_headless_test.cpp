// The machine's keyboard over the headless terminal: scripts, rendering before waits, the swap
// keys, signals, the speaker, and scripts that run out.
#include <csignal>
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/testing/headless_terminal.h"
#include "platform/testing/memory_printer.h"
#include "platform/volumes/host_directory.h"
#include "support/temp_dir.h"

namespace tallivo::platform {
namespace {

struct Rig {
  HeadlessTerminal terminal;
  Machine machine{terminal, std::make_unique<MemoryPrinter>()};
};

TEST(KeyScript, TextNamedKeysAndBraces) {
  std::deque<ScriptItem> items;
  std::string error;
  ASSERT_TRUE(parse_key_script("a{ENTER}{RIGHT}{ALT_N}{F1}{F10}{{{CTRL_C}{POLLS 7}{SIGTERM}", items, error)) << error;
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].pc.ch, 'a');
  EXPECT_EQ(items[1].pc.ch, 13);
  EXPECT_EQ(items[2].pc.ch, 0);
  EXPECT_EQ(items[2].pc.scan, 0x4D);
  EXPECT_EQ(items[3].pc.scan, 0x31);
  EXPECT_EQ(items[4].pc.scan, 0x3B);
  EXPECT_EQ(items[5].pc.scan, 0x44);
  EXPECT_EQ(items[6].pc.ch, '{');
  EXPECT_EQ(items[7].pc.ch, 3);
  EXPECT_EQ(items[8].kind, ScriptItem::polls);
  EXPECT_EQ(items[8].value, 7);
  EXPECT_EQ(items[9].kind, ScriptItem::signal);
  EXPECT_EQ(items[9].value, SIGTERM);
  for (const char* bad : {"{NOPE}", "{ENTER", "{POLLS x}"}) {
    std::deque<ScriptItem> none;
    EXPECT_FALSE(parse_key_script(bad, none, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(MachineKeys, RendersBeforeEveryWaitAndEndsClearlyWhenTheScriptRunsOut) {
  Rig r;
  r.terminal.type("ab");
  EXPECT_EQ(r.machine.read_key().ch, 'a');
  EXPECT_EQ(r.machine.read_key().ch, 'b');
  EXPECT_EQ(r.terminal.renders(), 2);
  try {
    r.machine.read_key();
    FAIL() << "a wait with no key left must end the run";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.exit_code, script_ran_out_exit);
    EXPECT_EQ(end.report, script_ran_out_report);
  }
  EXPECT_TRUE(r.terminal.ran_out());
}

TEST(MachineKeys, KeyPressedSeesAKeyOnlyAfterItsPollsAndPollingNeverHangs) {
  Rig r;
  r.terminal.type("{POLLS 3}z");
  int polls = 0;
  while (!r.machine.key_pressed()) ++polls;
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(r.machine.read_key().ch, 'z');
  // Nothing left: a "wait until a key is pressed" loop ends the run instead of spinning.
  EXPECT_THROW(
      {
        while (!r.machine.key_pressed()) {}
      },
      ProgramEnded);
}

TEST(MachineKeys, SwapKeyWithNoStackedDriveOnlyRings) {
  Rig r;
  // No stacked drive: the swap key only rings.
  r.terminal.type("{F12}q");
  EXPECT_EQ(r.machine.read_key().ch, 'q');
  EXPECT_EQ(r.terminal.bells(), 1);
  EXPECT_EQ(r.machine.swap_drive().value, -1);
}

TEST(MachineKeys, ASignalAtAKeyWaitRunsTheHookOnceAndEndsWith128PlusIt) {
  Rig r;
  int hook_runs = 0;
  r.machine.set_signal_hook([&] { ++hook_runs; });
  r.terminal.type("{SIGTERM}x");
  try {
    r.machine.read_key();
    FAIL() << "the signal must end the program";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.exit_code, 128 + SIGTERM);
  }
  EXPECT_EQ(hook_runs, 1);
  EXPECT_EQ(pending_signal(), 0);
  // A signal noted while the program works is taken at the next poll.
  note_signal(SIGHUP);
  try {
    r.machine.key_pressed();
    FAIL() << "the signal must end the program";
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.exit_code, 128 + SIGHUP);
  }
  EXPECT_EQ(hook_runs, 1);
}

TEST(MachineSpeaker, BellWhenAToneStartsAndDelaysRenderFirst) {
  Rig r;
  r.machine.sound(200);
  r.machine.sound(350);  // a change of pitch is no new tone
  r.machine.no_sound();
  r.machine.sound(100);
  EXPECT_EQ(r.terminal.bells(), 2);
  const int renders = r.terminal.renders();
  r.machine.delay_ms(100);
  EXPECT_EQ(r.terminal.renders(), renders + 1);
  EXPECT_EQ(r.terminal.paused_ms(), 100);
  r.machine.console().write_char(7);
  r.machine.refresh();
  EXPECT_EQ(r.terminal.bells(), 3);
}

// Polls with nothing drawn, printed, read or written in between are idle: after 100 of them each
// pauses 2 ms. A walk that reads a file between polls is work, never idling.
TEST(MachineIdle, PollsPauseOnlyWhenNothingHappensBetweenThem) {
  tallivo::testing::TempDir dir;
  dir.write("DATA.BIN", std::string(64, 'x'));
  Rig r;
  r.terminal.type("{POLLS 999999}");
  r.machine.dos().add_medium(platform::DriveNumber{2}, make_host_directory_volume(dir.path()), false);
  ASSERT_EQ(r.machine.dos().set_start("C:\\"), dos_ok);
  FileHandle handle = 0;
  ASSERT_EQ(r.machine.dos().open_file("C:\\DATA.BIN", handle), dos_ok);
  char byte = 0;
  std::size_t count = 0;
  for (int i = 0; i < 300; ++i) {
    r.machine.dos().read_at(handle, i % 64, &byte, 1, count);
    EXPECT_FALSE(r.machine.key_pressed());
  }
  EXPECT_EQ(r.terminal.paused_ms(), 0);
  for (int i = 0; i < 110; ++i) r.machine.key_pressed();
  EXPECT_EQ(r.terminal.paused_ms(), 2 * 10);
  r.machine.dos().close_file(handle);
}

TEST(MachineDate, FixedDateForTestsAndTheHostDateOtherwise) {
  Rig r;
  const Date host = r.machine.today();
  EXPECT_GE(host.year, 2020);
  EXPECT_TRUE(host.weekday >= 0 && host.weekday <= 6);
  r.machine.set_today(Date{1995, 1, 4, 3});
  EXPECT_EQ(r.machine.today().day, 4);
}

}  // namespace
}  // namespace tallivo::platform
