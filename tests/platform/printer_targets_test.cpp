// The printer targets: a file appended to, a command run once per listing, and their failures as
// DOS error numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <signal.h>
#include <thread>

#include "platform/machine.h"
#include "platform/printer.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using tallivo::testing::read_file;
using tallivo::testing::shell_quote;
using tallivo::testing::TempDir;

TEST(FilePrinter, CreatedAtStartAndAppendedToByteForByte) {
  TempDir dir;
  const std::string path = dir.write("PRN.TXT", "old\r\n");
  {
    auto printer = make_printer(path);
    ASSERT_EQ(printer->begin_listing(), dos_ok);
    ASSERT_EQ(printer->write("\x0f"
                             "line\r\n"),
              dos_ok);
    ASSERT_EQ(printer->write(std::string(5000, 'x')), dos_ok);
    ASSERT_EQ(printer->write("\x0c"), dos_ok);
    ASSERT_EQ(printer->end_listing(), dos_ok);
  }
  EXPECT_EQ(read_file(path),
            "old\r\n\x0f"
            "line\r\n" +
                std::string(5000, 'x') + "\x0c");
  const std::string fresh = dir.file("NEW.TXT");
  make_printer(fresh);
  EXPECT_EQ(read_file(fresh), "");
}

TEST(FilePrinter, AFileThatCannotBeOpenedFailsTheListingAndAFullDiskIsAWriteFault) {
  TempDir dir;
  auto missing = make_printer(dir.path() + "/no/such/folder/PRN.TXT");
  EXPECT_EQ(missing->begin_listing(), dos_path_not_found);
  EXPECT_EQ(missing->write("x"), dos_path_not_found);
  auto in_a_file = make_printer(dir.write("plain", "") + "/PRN.TXT");
  EXPECT_EQ(in_a_file->begin_listing(), dos_path_not_found);
  auto full = make_printer("/dev/full");
  ASSERT_EQ(full->begin_listing(), dos_ok);
  full->write("x");
  EXPECT_EQ(full->end_listing(), dos_write_fault);
}

TEST(CommandPrinter, EachListingIsOneRunOfTheCommand) {
  TempDir dir;
  const std::string out = dir.file("out");
  auto printer = make_printer("|cat >> " + shell_quote(out) + "; echo run >> " + shell_quote(out));
  for (const char* text : {"first\r\n", "second\r\n"}) {
    ASSERT_EQ(printer->begin_listing(), dos_ok);
    ASSERT_EQ(printer->write(text), dos_ok);
    ASSERT_EQ(printer->end_listing(), dos_ok);
  }
  EXPECT_EQ(read_file(out), "first\r\nrun\nsecond\r\nrun\n");
}

TEST(CommandPrinter, ACommandThatFailsOrStopsReadingFailsTheListing) {
  auto failing = make_printer("|cat >/dev/null; exit 3");
  ASSERT_EQ(failing->begin_listing(), dos_ok);
  ASSERT_EQ(failing->write("x"), dos_ok);
  EXPECT_EQ(failing->end_listing(), dos_write_fault);
  auto deaf = make_printer("|exit 0");
  ASSERT_EQ(deaf->begin_listing(), dos_ok);
  DosError e = dos_ok;
  for (int i = 0; i < 200 && e == dos_ok; ++i) e = deaf->write(std::string(4096, 'y'));
  if (e == dos_ok) e = deaf->end_listing();
  EXPECT_NE(e, dos_ok);
}

// Interrupts the test's own thread with SIGUSR1 every few milliseconds while it lives; the
// handler does nothing and is installed without SA_RESTART, as the program's own are, so every
// blocked write or wait is cut short.
class Interrupter {
 public:
  Interrupter() : target_(pthread_self()) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &old_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pthread_kill(target_, SIGUSR1);
        ++sent_;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Interrupter() {
    stop_ = true;
    thread_.join();
    sigaction(SIGUSR1, &old_, nullptr);
  }
  int sent() const { return sent_; }

 private:
  pthread_t target_;
  struct sigaction old_ {};
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// A listing larger than a pipe holds, to a command that starts reading late: the writes block,
// and signals keep cutting them short; every byte still arrives, in order, and the run succeeds.
TEST(Printers, WritesCutShortBySignalsAreTakenUpAgainOnEveryTarget) {
  TempDir dir;
  const std::string out = dir.file("out");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(std::system(("mkfifo " + shell_quote(fifo)).c_str()), 0);
  std::string listing;
  for (int line = 0; line < 9000; ++line) listing += "line " + std::to_string(line) + " of the listing\r\n";
  ASSERT_GT(listing.size(), 200000u);
  struct Target {
    std::string printer;
    std::string reader;  // started beside the printer, for the named pipe
  };
  const Target targets[] = {
      {"|sleep 0.3; cat > " + shell_quote(out), ""},
      {fifo, "exec 3< " + shell_quote(fifo) + "; sleep 0.3; cat <&3 > " + shell_quote(out)},
  };
  for (const Target& t : targets) {
    std::remove(out.c_str());
    std::thread reader;
    if (!t.reader.empty()) reader = std::thread([&] { std::system(t.reader.c_str()); });
    {
      auto printer = make_printer(t.printer);
      Interrupter signals;
      ASSERT_EQ(printer->begin_listing(), dos_ok) << t.printer;
      for (std::size_t at = 0; at < listing.size(); at += 1000)
        ASSERT_EQ(printer->write(std::string_view(listing).substr(at, 1000)), dos_ok) << t.printer << " at " << at;
      ASSERT_EQ(printer->end_listing(), dos_ok) << t.printer;
      EXPECT_GT(signals.sent(), 20);
    }
    if (reader.joinable()) reader.join();
    EXPECT_EQ(read_file(out), listing) << t.printer;
  }
}

// Once the program is ending by a signal, a command that takes nothing more keeps it waiting a
// few seconds at most: the rest of the listing is dropped and the listing returns.
TEST(CommandPrinter, AnEndingSignalStopsTheWaitForACommandThatDoesNotRead) {
  TempDir dir;
  const std::string pid = dir.file("pid");
  auto printer = make_printer("|echo $$ > " + shell_quote(pid) + "; exec sleep 60");
  ASSERT_EQ(printer->begin_listing(), dos_ok);
  note_signal(SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  DosError e = dos_ok;
  for (int i = 0; i < 100 && e == dos_ok; ++i) e = printer->write(std::string(4096, 'z'));
  EXPECT_EQ(e, dos_ok);
  EXPECT_EQ(printer->end_listing(), dos_ok);
  const auto waited = std::chrono::steady_clock::now() - start;
  clear_pending_signal();
  EXPECT_GE(waited, std::chrono::milliseconds(printer_grace_ms));
  EXPECT_LT(waited, std::chrono::milliseconds(printer_grace_ms + 2000));
  std::system(("kill $(cat " + shell_quote(pid) + ")").c_str());
}

}  // namespace
}  // namespace platform
