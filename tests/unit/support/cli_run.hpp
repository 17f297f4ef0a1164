// Runs the command line in process and keeps what it printed.
//
//   auto r = blandify::testing::runCommand({"inspect", "a.docx", "--json"});
//   EXPECT_EQ(r.code, 1);
#pragma once

#include <string>

#include "cli/commands.hpp"

namespace blandify::testing {

struct CommandOutcome {
    int code;
    std::string out;
    std::string err;
};

CommandOutcome runCommand(const cli::Args& args);

}  // namespace blandify::testing
