// Opening of the run's output files.
#pragma once

#include <fstream>
#include <ostream>
#include <string_view>

namespace vizoz {

// Opens the output file `name` (11 characters: common string, "_xan.",
// extension) for writing from its start. A new file is created when none of
// that name exists, with " ... creating new file ..." on `log`; an existing
// one is replaced, with " ... warning! overwriting previous version ...".
// Blanks inside the name are kept (a short common string leaves them in its
// three places); trailing blanks are dropped. A file that can be neither
// created nor opened throws textio::InputError naming it.
std::ofstream open_output(std::string_view name, std::ostream& log);

}  // namespace vizoz
