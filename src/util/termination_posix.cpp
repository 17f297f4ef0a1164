#include "util/termination.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace blandify {
namespace {

// The write end of the pipe the handler wakes the watcher through.
int signalPipeWrite = -1;

// Writing one byte to a pipe is safe in a handler; everything else happens
// in the watcher.
void onTerminatingSignal(int signalNumber) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] auto written = ::write(signalPipeWrite, &byte, 1);
    errno = saved;
}

bool isIgnored(int signalNumber) {
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

int stopExitCode(StopRequest request) { return request == StopRequest::interrupt ? 130 : 143; }

void exitNow(int code) { ::_exit(code); }

bool watchStopRequests(std::function<void(StopRequest)> onStop) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    signalPipeWrite = fds[1];
    std::thread([readEnd = fds[0], onStop = std::move(onStop)] {
        unsigned char byte = 0;
        ssize_t got = 0;
        do got = ::read(readEnd, &byte, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1) return;
        onStop(byte == SIGINT ? StopRequest::interrupt : StopRequest::terminate);
    }).detach();

    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM})
        if (!isIgnored(signalNumber)) ::sigaction(signalNumber, &action, nullptr);
    return true;
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace blandify
