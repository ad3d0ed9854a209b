// The three ways the program counts drives, each its own type so that one is never passed where
// another is meant:
//   DriveNumber  A: = 0 ... Z: = 25, as the select and current drive services count;
//   DriveCode    A: = 1 ... Z: = 26, with 0 the default (current) drive, as the services that
//                take a drive code count;
//   DriveIndex   A: = 1 ... Z: = 26, the position in the shell's drive tables (0 unused).
// The conversions below are the only places that add or take away the one between them.
#pragma once

namespace tallivo::platform {

struct DriveNumber {
  int value = 0;
  friend constexpr bool operator==(DriveNumber, DriveNumber) = default;
};

struct DriveCode {
  int value = 0;
  friend constexpr bool operator==(DriveCode, DriveCode) = default;
};

struct DriveIndex {
  int value = 0;
  friend constexpr bool operator==(DriveIndex, DriveIndex) = default;
};

inline constexpr DriveCode default_drive{0};

// The drive code that names drive exactly (never the default drive).
constexpr DriveCode code_of(DriveNumber drive) { return DriveCode{drive.value + 1}; }
constexpr DriveIndex index_of(DriveNumber drive) { return DriveIndex{drive.value + 1}; }
constexpr DriveNumber number_of(DriveIndex index) { return DriveNumber{index.value - 1}; }
// The drive letter ('A' to 'Z') and its number; the letter must be upper case.
constexpr char letter_of(DriveNumber drive) { return static_cast<char>('A' + drive.value); }
constexpr DriveNumber number_of_letter(char letter) { return DriveNumber{letter - 'A'}; }

}  // namespace tallivo::platform
