// The Program context's one out-of-line part: it owns the cataloguing pass, whose type only the
// scan layer sees.
#include "program.h"

#include "scan/catalog_pass.h"

namespace tallivo {

Program::Program(platform::Machine& m)
    : machine(m), pass_storage_(std::make_unique<scan::CatalogPass>()), pass(*pass_storage_) {}

Program::~Program() = default;

}  // namespace tallivo
