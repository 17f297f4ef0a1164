#include "util/termination.hpp"

#include <windows.h>

#include <cstdlib>
#include <mutex>

namespace blandify {
namespace {

std::function<void(StopRequest)>& stopCallback() {
    static std::function<void(StopRequest)> callback;
    return callback;
}

// Runs in a thread the system starts for the event. Returning TRUE would
// let the process live on for Ctrl+C; the callback ends it instead. A
// second event while the first is handled waits here until the process
// ends.
BOOL WINAPI onConsoleControl(DWORD event) {
    static std::mutex once;
    std::lock_guard lock(once);
    const StopRequest request =
        event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? StopRequest::interrupt : StopRequest::terminate;
    stopCallback()(request);
    exitNow(stopExitCode(request));
}

}  // namespace

int stopExitCode(StopRequest request) { return request == StopRequest::interrupt ? 130 : 143; }

void exitNow(int code) { ::_exit(code); }

bool watchStopRequests(std::function<void(StopRequest)> onStop) {
    stopCallback() = std::move(onStop);
    return ::SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
}

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace blandify
