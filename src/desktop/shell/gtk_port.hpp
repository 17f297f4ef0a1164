// The window's side of the bridge: page calls in, events out, native
// dialogs and drops.
//
// The page calls window.webkit.messageHandlers.blandify.postMessage(
// {operation, args}) and gets a promise: each call runs on a worker thread
// of its own and its reply (the result as JSON text, or the error's text as
// a rejection) is delivered on the main thread. Events reach the page as
// window.__blandifyDeliver(name, jsonText). Only the page's own origin may
// call at all.
//
// Every GTK and WebKit call happens on the main thread: workers hand their
// results to MainQueue, which only ever queues. Once the window is being
// destroyed nothing more reaches it: replies are dropped, dialogs answer
// "cancelled", events are not sent.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/shell_port.hpp"

namespace blandify::desktop {

// Runs functions on the main thread, in the order they were posted. post
// may be called from any thread and never runs the task itself, not even
// when the main loop has ended (drainNow does that, on the main thread).
class MainQueue {
public:
    void post(std::function<void()> task);
    void drainNow();

private:
    static gboolean drain(gpointer self);
    std::mutex mu_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
};

class GtkShellPort final : public ShellPort {
public:
    // Keeps a reference to window and view until shutDown.
    GtkShellPort(GtkWindow* window, WebKitWebView* view);
    ~GtkShellPort() override;

    // Registers the page's message handler (calls go to app) and the
    // view's drop handlers.
    void bindPage(WebKitUserContentManager* content, App& app);

    void postEvent(const std::string& name, const Json& argument) override;
    Result<std::vector<std::string>> chooseFiles(const FileDialogOptions& options) override;
    Result<std::string> chooseFolder(const std::string& title) override;
    Result<bool> confirm(const ConfirmOptions& options) override;
    void onDrop(std::function<void(std::vector<std::string>)> handler) override;

    // The window is going away (its "destroy"): nothing reaches it from now
    // on and open dialogs answer "cancelled". Main thread.
    void close();

    // After the main loop ended, on the main thread: waits for every call
    // that may write files, then runs what they left for the main thread.
    void shutDown();

    // Main-thread entry points for GTK's signals.
    void receiveCall(JSCValue* message, WebKitScriptMessageReply* reply);
    bool takeDrop(GtkWidget* widget, GdkDragContext* context, guint time);
    bool isOwnDropData(GdkDragContext* context, GtkSelectionData* data) const;
    void receiveDropData(GdkDragContext* context, GtkSelectionData* data, guint time);
    // Files handed over by another launch; they go where a drop goes.
    void deliverDrop(std::vector<std::string> paths);

private:
    // Runs work on a worker thread; false when it cannot be taken now.
    // Counted work (every call but opening and revealing) runs on a small
    // pool, at most maxQueued waiting, and is waited for at shutdown; work
    // that only hands a file to another program runs on threads of its own,
    // at most maxOpening at once, and is not, so an application that keeps
    // xdg-open waiting cannot hold the process.
    bool startWorker(std::function<void()> work, bool counted);
    bool spawn(std::function<void()> body);
    void workLoop();
    static constexpr int maxWorkers = 4;
    static constexpr std::size_t maxQueued = 64;
    static constexpr int maxOpening = 4;
    bool isClosing();
    // Runs a dialog on the main thread and waits for its answer; nullopt
    // when cancelled or closing.
    std::optional<std::vector<std::string>> runDialog(std::function<GtkFileChooserNative*()> make);
    // The same for a dialog that answers through show: it calls done once,
    // on the main thread, with the answer (nullopt when cancelled).
    std::optional<std::vector<std::string>> runOnMain(
        std::function<void(std::function<void(std::optional<std::vector<std::string>>)> done)> show);

    GtkWindow* window_;
    WebKitWebView* view_;
    App* app_ = nullptr;
    MainQueue main_;
    GdkDragContext* dropContext_ = nullptr;  // the drop whose data we asked for

    std::mutex mu_;
    std::condition_variable idle_;
    int running_ = 0;  // counted work queued or running
    std::condition_variable work_;
    std::deque<std::function<void()>> queued_;
    int workers_ = 0;
    int waitingWorkers_ = 0;
    int opening_ = 0;
    bool closing_ = false;
    std::uint64_t nextDialog_ = 0;
    std::map<std::uint64_t, std::function<void()>> pendingDialogs_;  // cancel each on close
    std::function<void(std::vector<std::string>)> dropHandler_;
};

}  // namespace blandify::desktop
