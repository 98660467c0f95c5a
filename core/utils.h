// core/utils.h: kept while other branches move to the three headers it forwards to.
#pragma once

#include "core/calendar.h"
#include "core/fatal.h"
#include "core/text.h"
