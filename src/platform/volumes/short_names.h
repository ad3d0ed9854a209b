// Short names: the 8.3 DOS names given to the entries of a host directory whose own names DOS
// could not use. Relies only on the DOS name rules (dos_names.h); knows nothing of the host's
// files, so the same listing always gets the same names.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallivo::platform {

// The DOS names of the entries of one host directory, given their host names (UTF-8) sorted by
// byte value; the result runs parallel. Names are in code page 437: a letter the code page holds
// stays, upper-cased as DOS upper-cases it (Übersicht gives 9Ah "BERSI~1"); only letters it lacks
// and characters DOS refuses become "_". A host name that so upper-cased is a creatable 8.3 name
// keeps it (the first of several that upper-case alike); every other entry gets a short name of
// its basis and a "~N" tail (LONGFI~1.TXT), unique within the directory. Derived from the sorted
// listing alone, so the same on every run. An entry that cannot be given a name gets "".
std::vector<std::string> assign_dos_names(const std::vector<std::string>& sorted_host_names);

// assign_dos_names over names held elsewhere, for a listing that keeps its names in one place and
// would otherwise copy each.
std::vector<std::string> dos_names_of(std::span<const std::string_view> sorted_host_names);

// The DOS name a host name keeps as it is: the name upper-cased in code page 437 when that is a
// creatable 8.3 name, else "" (the entry gets a short name). assign_dos_names gives it to the
// first host name of the listing that has it.
std::string kept_dos_name(std::string_view host_name);

}  // namespace tallivo::platform
