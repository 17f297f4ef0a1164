// The window's side of the bridge: page calls in, events out, native
// dialogs and drops.
//
// The page calls window.webkit.messageHandlers.blandify.postMessage(
// {operation, args}) and gets a promise: each call runs on a worker thread
// of its own and its reply (the result as JSON text, or the error's text as
// a rejection) is delivered on the main thread. Events reach the page as
// window.__blandifyDeliver(name, jsonText). Only the page's own origin may
// call at all.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/shell_port.hpp"

namespace blandify::desktop {

// Runs functions on the main thread, in the order they were posted, from
// any thread.
class MainQueue {
public:
    void post(std::function<void()> task);

private:
    static gboolean drain(gpointer self);
    std::mutex mu_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
};

class GtkShellPort final : public ShellPort {
public:
    GtkShellPort(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}
    ~GtkShellPort() override;

    // Registers the page's message handler; calls go to app.
    void bindPage(WebKitUserContentManager* content, App& app);

    void postEvent(const std::string& name, const Json& argument) override;
    Result<std::vector<std::string>> chooseFiles(const FileDialogOptions& options) override;
    Result<std::string> chooseFolder(const std::string& title) override;
    void onDrop(std::function<void(std::vector<std::string>)> handler) override;

    // After the main loop ended: answers waiting dialogs as cancelled and
    // waits for every running call to finish.
    void shutDown();

    // Main-thread entry points for GTK's signals.
    void receiveCall(JSCValue* message, WebKitScriptMessageReply* reply);
    void receiveDrop(std::vector<std::string> paths);
    bool dropRequested = false;

private:
    // Runs work on a new worker thread, counted so shutDown can wait.
    void startWorker(std::function<void()> work);
    // Runs a dialog on the main thread and waits for its answer; nullopt
    // when cancelled or closing.
    std::optional<std::vector<std::string>> runDialog(std::function<GtkFileChooserNative*()> make);

    GtkWindow* window_;
    WebKitWebView* view_;
    App* app_ = nullptr;
    MainQueue main_;

    std::mutex mu_;
    std::condition_variable idle_;
    int running_ = 0;
    bool closing_ = false;
    std::vector<std::function<void()>> pendingDialogs_;  // cancel each on close
    std::function<void(std::vector<std::string>)> dropHandler_;
};

}  // namespace blandify::desktop
