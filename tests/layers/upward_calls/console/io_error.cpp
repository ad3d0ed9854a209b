// A console source that calls the catalog layer through a declaration of its own, out of sight
// of the include check: linked alone with the console layer, as the program's layers are, it
// must fail on that call.
namespace tallivo::catalog {
struct Context;
void close_open_catalog(Context& program);
}  // namespace tallivo::catalog

void end_with_catalog_closed(tallivo::catalog::Context& c) { tallivo::catalog::close_open_catalog(c); }
