// A console source that includes program.h, which gathers every layer: the layer check must
// refuse it.
#include "program.h"
