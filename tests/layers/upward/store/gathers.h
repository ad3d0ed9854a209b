// A store source that includes program.h from a header: the layer check must refuse it.
#pragma once

#include "program.h"
