// Opening of the run's output files.
#pragma once

#include <ostream>
#include <string_view>

#include "textio/output_set.hpp"

namespace vizoz {

// Opens the output file `name` (11 characters: common string, "_xan.",
// extension) in the run's set of output files: it is written under a
// temporary name and put in place when the set is committed at the end of a
// normal run. `log` says what that will do: " ... creating new file ..." when
// no file of that name stands in the folder now, " ... warning! overwriting
// previous version ..." when one does. Blanks inside the name are kept (a
// short common string leaves them in its three places); trailing blanks are
// dropped. A file that cannot be opened throws textio::InputError naming it.
textio::OutputStream open_output(textio::OutputSet& files, std::string_view name, std::ostream& log);

}  // namespace vizoz
