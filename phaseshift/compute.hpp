// The generator as a whole: settings in (input.hpp), tables out (files.hpp
// writes them, report.hpp reports them), by the model potential (model.hpp)
// or by the overlapped atoms of the deck's cluster (overlapped.hpp).
#pragma once

#include "phaseshift/settings.hpp"
#include "phaseshift/tables.hpp"

namespace phaseshift {

// Everything the two files hold, for validated settings.
Tables compute(const Settings& s);

}  // namespace phaseshift
