// A console header that reaches up into the scan layer: the layer check must refuse it.
#pragma once

#include "platform/volumes/volume.h"
#include "scan/catalog_pass.h"
