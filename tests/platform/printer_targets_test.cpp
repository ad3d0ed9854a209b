// The printer targets: a file appended to, a command run once per listing, and their failures as
// DOS error numbers.
#include <gtest/gtest.h>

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
    ASSERT_EQ(printer->write("\x0f" "line\r\n"), dos_ok);
    ASSERT_EQ(printer->write(std::string(5000, 'x')), dos_ok);
    ASSERT_EQ(printer->write("\x0c"), dos_ok);
    ASSERT_EQ(printer->end_listing(), dos_ok);
  }
  EXPECT_EQ(read_file(path), "old\r\n\x0f" "line\r\n" + std::string(5000, 'x') + "\x0c");
  const std::string fresh = dir.file("NEW.TXT");
  make_printer(fresh);
  EXPECT_EQ(read_file(fresh), "");
}

TEST(FilePrinter, AFileThatCannotBeOpenedFailsTheListingAndAFullDiskIsAWriteFault) {
  TempDir dir;
  auto missing = make_printer(dir.path() + "/no/such/folder/PRN.TXT");
  EXPECT_NE(missing->begin_listing(), dos_ok);
  EXPECT_NE(missing->write("x"), dos_ok);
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

}  // namespace
}  // namespace platform
