// What the bridge may ask of the window that hosts it, and nothing more.
//
// The bridge (App) is plain C++ and never sees a toolkit type: the window
// implements this port, and tests implement it with a fake. A Windows window
// could implement it later without touching the bridge.
//
// Threads: every member may be called from any thread. postEvent returns at
// once; the dialog calls block the calling worker until the person answers
// (the dialog itself runs on the window's own thread) and return an empty
// answer when the dialog was cancelled or the window is closing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/json.hpp"

namespace blandify::desktop {

struct FileDialogOptions {
    std::string title;
    std::string filterName;                 // "Office and PDF files (*.pptx;...)"
    std::vector<std::string> filterPatterns;  // {"*.pptx", "*.docx", ...}
};

// A question with two answers, the accepting one labelled acceptLabel (a
// "_" before its mnemonic letter); declining is the default.
struct ConfirmOptions {
    std::string title;
    std::string text;
    std::string acceptLabel;
};

class ShellPort {
public:
    virtual ~ShellPort() = default;

    // Sends one event with its argument to the page.
    virtual void postEvent(const std::string& name, const Json& argument) = 0;

    // A multiple-file open dialog; the chosen paths, or none when cancelled.
    virtual Result<std::vector<std::string>> chooseFiles(const FileDialogOptions& options) = 0;

    // A folder dialog; the chosen folder, or "" when cancelled.
    virtual Result<std::string> chooseFolder(const std::string& title) = 0;

    // Asks the person natively, outside the page, so that no script can
    // answer: true when accepted; false when declined, cancelled or the
    // window is closing.
    virtual Result<bool> confirm(const ConfirmOptions& options) = 0;

    // Native drops: handler gets the dropped paths, in drop order, on a
    // worker thread (it may read the file system). Replaces any earlier one.
    virtual void onDrop(std::function<void(std::vector<std::string>)> handler) = 0;
};

}  // namespace blandify::desktop
