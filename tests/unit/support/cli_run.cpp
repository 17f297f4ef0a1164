/*
 * Hands runCLI two string streams and returns its code with their text.
 */
#include "support/cli_run.hpp"

#include <sstream>

namespace blandify::testing {

CommandOutcome runCommand(const cli::Args& args) {
    std::ostringstream out, err;
    int code = cli::runCLI(args, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace blandify::testing
