// The printer targets: a file appended to, a command run once per listing, and their failures as
// DOS error numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <signal.h>
#include <thread>

#include "platform/machine.h"
#include "platform/output/printer.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tallivo::platform {
namespace {

using tallivo::testing::read_file;
using tallivo::testing::shell_quote;
using tallivo::testing::TempDir;

std::string printable_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST(FilePrinter, OpenedAtTheFirstListingAndAppendedToByteForByte) {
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
  // A printer that never prints leaves no file; the first listing creates it.
  const std::string fresh = dir.file("NEW.TXT");
  auto unused = make_printer(fresh, PrinterFile::plain);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  ASSERT_EQ(unused->begin_listing(), dos_ok);
  ASSERT_EQ(unused->end_listing(), dos_ok);
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(read_file(fresh), "");
}

// A symlink in the printer file's place, to a file or to nothing, is refused whoever chose the
// name: no byte reaches its target, nothing is created, and refusal says why. The printer file
// the program chooses itself must be a plain file: a named pipe or a device there is refused at
// once (no wait for a reader); one the user names is written.
TEST(FilePrinter, ASymlinkIsNeverFollowedAndTheChosenFileMustBePlain) {
  TempDir dir;
  const std::string secret = dir.write("secret", "private\n");
  const std::string linked = dir.file("PRN.TXT"), dangling = dir.file("LOST.TXT"), fifo = dir.file("PIPE.TXT");
  std::filesystem::create_symlink(secret, linked);
  std::filesystem::create_symlink(dir.file("nowhere"), dangling);
  ASSERT_EQ(std::system(("mkfifo " + shell_quote(fifo)).c_str()), 0);
  struct Case {
    std::string path;
    PrinterFile kind;
    std::string refusal;
  };
  const Case cases[] = {
      {linked, PrinterFile::plain, "PRN.TXT is a symbolic link: refused (only a plain file is used)"},
      {linked, PrinterFile::device_too, "PRN.TXT is a symbolic link: refused (only a plain file is used)"},
      {dangling, PrinterFile::plain, "LOST.TXT is a symbolic link: refused (only a plain file is used)"},
      {dangling, PrinterFile::device_too, "LOST.TXT is a symbolic link: refused (only a plain file is used)"},
      {fifo, PrinterFile::plain, "PIPE.TXT is not a plain file: refused (only a plain file is used)"},
      {"/dev/null", PrinterFile::plain, "null is not a plain file: refused (only a plain file is used)"},
      {dir.path(), PrinterFile::device_too, printable_name(dir.path()) + ": Is a directory"},
      {dir.path() + "/no/such/PRN.TXT", PrinterFile::plain, "PRN.TXT: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto printer = make_printer(c.path, c.kind);
    EXPECT_NE(printer->begin_listing(), dos_ok);
    EXPECT_EQ(printer->refusal(), c.refusal);
    EXPECT_NE(printer->write("listing\r\n"), dos_ok);
    EXPECT_NE(printer->end_listing(), dos_ok);
  }
  EXPECT_EQ(read_file(secret), "private\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  EXPECT_TRUE(std::filesystem::is_symlink(linked) && std::filesystem::is_symlink(dangling));
  auto device = make_printer("/dev/null", PrinterFile::device_too);
  EXPECT_EQ(device->begin_listing(), dos_ok);
  EXPECT_EQ(device->write("listing\r\n"), dos_ok);
  EXPECT_EQ(device->end_listing(), dos_ok);
  EXPECT_EQ(device->refusal(), "");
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
  EXPECT_EQ(deaf->refusal(), "the printer command stopped reading the listing");
}

// A failing command's own first line on standard error is what refusal gives (the rest is
// dropped), never left to the terminal; a command that writes much on standard error before it
// reads is drained meanwhile, so the listing still goes through whole.
TEST(CommandPrinter, TheFirstErrorLineOfAFailingCommandIsKept) {
  struct Case {
    std::string command;
    std::string refusal;
  };
  const Case cases[] = {
      {"|cat >/dev/null; printf '\\n\\033]0;title\\a lp: no\\tprinter \\r\\nmore\\n' >&2; exit 1",
       "?]0;title? lp: no?printer"},
      {"|no-such-printer-cmd-4711", "no-such-printer-cmd-4711: not found"},
      {"|cat >/dev/null; kill -9 $$", "the printer command was ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto printer = make_printer(c.command);
    ASSERT_EQ(printer->begin_listing(), dos_ok);
    DosError e = printer->write("listing\r\n");
    if (e == dos_ok) e = printer->end_listing();
    EXPECT_NE(e, dos_ok);
    if (c.refusal.find("not found") != std::string::npos) {
      EXPECT_NE(printer->refusal().find(c.refusal), std::string::npos) << printer->refusal();
    } else {
      EXPECT_EQ(printer->refusal(), c.refusal);
    }
  }
  TempDir dir;
  const std::string out = dir.file("out");
  auto noisy = make_printer("|head -c 300000 /dev/zero >&2; cat > " + shell_quote(out));
  const std::string listing(300000, 'x');
  ASSERT_EQ(noisy->begin_listing(), dos_ok);
  ASSERT_EQ(noisy->write(listing), dos_ok);
  ASSERT_EQ(noisy->end_listing(), dos_ok);
  EXPECT_EQ(noisy->refusal(), "");
  EXPECT_EQ(read_file(out), listing);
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
}  // namespace tallivo::platform
