// A printer that keeps everything printed in memory, for tests and benchmarks; it can be made to
// fail its writes with a DOS error.
#pragma once

#include <string>
#include <string_view>

#include "platform/output/printer.h"

namespace tallivo::platform {

class MemoryPrinter : public Printer {
 public:
  DosError begin_listing() override {
    ++listings_;
    return dos_ok;
  }
  DosError write(std::string_view bytes) override {
    if (fail_with_ != dos_ok) return fail_with_;
    bytes_.append(bytes);
    return dos_ok;
  }
  DosError end_listing() override { return dos_ok; }
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }
  int listings() const { return listings_; }
  void fail_writes_with(DosError e) { fail_with_ = e; }

 private:
  std::string bytes_;
  int listings_ = 0;
  DosError fail_with_ = dos_ok;
};

}  // namespace tallivo::platform
