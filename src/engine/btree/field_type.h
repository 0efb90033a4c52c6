// The base field types now live below the B+-tree layer; this header forwards to them for the
// key comparison code, which still includes it by its old name.
#pragma once

#include "engine/types/field_type.h"
