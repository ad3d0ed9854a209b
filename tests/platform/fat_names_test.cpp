// The names of FAT directory entries as DOS reports them, and the names and labels the drive
// agrees to write.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/volumes/fat_dir.h"

namespace tallivo {

namespace {

using platform::fat::SlotKind;

// Checks both directions of the 11-byte name field: stored bytes to the kind and text that DOS
// shows, and typed text back to stored bytes. It runs in memory, so neither an image nor the FAT
// tools are needed. The entry builder makes one 32-byte slot with the name at offset 0, the
// attribute at offset 11 and zeros elsewhere. It copies 11 bytes by count, so a name may begin
// with a zero byte.
std::array<std::uint8_t, 32> entry(const char* name11, std::uint8_t attr) {
  std::array<std::uint8_t, 32> e{};
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  return e;
}

TEST(FatNames, EntriesAreReportedAsDosReportsThem) {
  const struct {
    const char* stored;
    std::uint8_t attr;
    SlotKind kind;
    const char* shown;
  } cases[] = {
      {"README  TXT", 0x20, SlotKind::entry, "README.TXT"},
      {"DSKIDW01   ", 0x20, SlotKind::entry, "DSKIDW01"},
      {"A       B  ", 0x10, SlotKind::entry, "A.B"},
      {"lower   txt", 0x20, SlotKind::entry, "LOWER.TXT"},
      {"\x05"
       "BC     TXT",
       0x20, SlotKind::entry,
       "\xE5"
       "BC.TXT"},  // 05h stands for E5h
      {".          ", 0x10, SlotKind::entry, "."},
      {"..         ", 0x10, SlotKind::entry, ".."},
      {"Backup disk", 0x08, SlotKind::label, "Backup d.isk"},
      {"WORK       ", 0x08, SlotKind::label, "WORK"},
      {"WORK       ", 0x28, SlotKind::label, "WORK"},
      {"ABCDEFGHIJK", 0x0F, SlotKind::long_name, nullptr},
      {"\xE5"
       "ONE    TXT",
       0x20, SlotKind::deleted, nullptr},
      {"\0ONE    TXT", 0x20, SlotKind::end, nullptr},
  };
  for (const auto& c : cases) {
    auto e = entry(c.stored, c.attr);
    EXPECT_EQ(platform::fat::slot_kind(e.data()), c.kind) << c.stored;
    // Long-name, deleted and end slots carry nullptr because they have no name to show, so just
    // their kind is checked.
    if (c.shown) {
      EXPECT_EQ(platform::fat::display_name(e.data()), c.shown);
    }
  }
}

TEST(FatNames, OnlyNamesDosCouldHoldAreWritten) {
  platform::fat::Name11 name;
  ASSERT_TRUE(platform::fat::name11_from_component("dskidw01", name));
  EXPECT_EQ(std::string(name.begin(), name.end()), "DSKIDW01   ");
  ASSERT_TRUE(
      platform::fat::name11_from_component("\xE5"
                                           "X.Y",
                                           name));
  // E5h in the first byte marks a deleted entry, so a name that really starts with it is stored
  // with 05h, the reverse of the 05h row above.
  EXPECT_EQ(name[0], 0x05);
  for (const char* bad : {"", ".", "..", "NINECHARS", "A.LONG", "A.B.C", "A B", "A*", "A?", "X.", ".X", "A\x7F"}) {
    EXPECT_FALSE(platform::fat::name11_from_component(bad, name)) << bad;
  }
  ASSERT_TRUE(platform::fat::label11_from_text("Work disk", name));
  EXPECT_EQ(std::string(name.begin(), name.end()), "Work disk  ");
  ASSERT_TRUE(platform::fat::label11_from_text("Fifteen characters", name));
  // A long label is cut, not refused as a long file name is: 18 characters come in and the first
  // 11 are kept.
  EXPECT_EQ(std::string(name.begin(), name.end()), "Fifteen cha");
  // The code page's letters as typed (letter case kept), never a leading E5h or DEL.
  ASSERT_TRUE(
      platform::fat::label11_from_text("\x8E"
                                       "rger \x81"
                                       "ber",
                                       name));
  EXPECT_EQ(std::string(name.begin(), name.end()),
            "\x8E"
            "rger \x81"
            "ber ");
  // A space inside a label is accepted, as in "Work disk", but not at its start.
  for (const char* bad : {"\xE5"
                          "ABC",
                          "A\x7F", " A", "A.B", "A\x1F"})
    EXPECT_FALSE(platform::fat::label11_from_text(bad, name)) << bad;
}

}  // namespace

}  // namespace tallivo
