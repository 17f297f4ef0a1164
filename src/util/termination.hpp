// Being asked to stop: SIGINT or SIGTERM on POSIX; Ctrl+C, Ctrl+Break or the
// console closing on Windows.
//
// onStop runs once, in a thread of its own and never inside a signal
// handler, so it may take locks, remove files and end the process with
// exitNow. POSIX: the handler only writes to a pipe, and a handler (rather
// than blocked signals) catches a signal that lands in a thread a library
// started before main; a signal the process was started with ignored
// (nohup, a background job) stays ignored. Windows runs console control
// handlers in a thread of their own already; the process ends when the
// handler returns, so onStop must end it itself.
#pragma once

#include <functional>

namespace blandify {

enum class StopRequest { interrupt, terminate };

// The exit status a stop ends with: 130 for an interrupt, 143 for a
// termination, as a shell reports them.
int stopExitCode(StopRequest request);

// Installs the watcher; false when it could not be set up.
bool watchStopRequests(std::function<void(StopRequest)> onStop);

// Ends the process at once with code: no destructors, no flushing.
[[noreturn]] void exitNow(int code);

// Whether the process's standard error is a terminal (a person watches it),
// not a pipe or a file.
bool standardErrorIsTerminal();

}  // namespace blandify
