#include "desktop/shell/gtk_port.hpp"

#include <optional>
#include <string_view>
#include <system_error>
#include <deque>
#include <thread>
#include <utility>

#include "desktop/shell/page_scheme.hpp"
#include "desktop/wire_limits.hpp"
#include "util/json.hpp"

namespace blandify::desktop {

// ---------------------------------------------------------------------------
// MainQueue

void MainQueue::post(std::function<void()> task) {
    bool schedule = false;
    {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
        schedule = !std::exchange(scheduled_, true);
    }
    if (!schedule) return;
    // Always through an idle source: g_main_context_invoke would run the
    // task at once on the calling thread whenever that thread can own the
    // context, as any worker can once the main loop has ended.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, &MainQueue::drain, this, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void MainQueue::drainNow() { (void)drain(this); }

gboolean MainQueue::drain(gpointer self) {
    auto* queue = static_cast<MainQueue*>(self);
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(queue->mu_);
            if (queue->tasks_.empty()) {
                queue->scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            task = std::move(queue->tasks_.front());
            queue->tasks_.pop_front();
        }
        task();
    }
}

// ---------------------------------------------------------------------------
// Calls from the page.

namespace {

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer self) {
    static_cast<GtkShellPort*>(self)->receiveCall(message, reply);
    return TRUE;  // answered later, from the worker's result
}

struct ParsedCall {
    std::string operation;
    Json args;
};

constexpr const char* malformedCall = "a call needs an operation name and a list of arguments";

Result<ParsedCall> parseCall(JSCValue* message) {
    char* text = jsc_value_to_json(message, 0);
    if (!text) return fail(malformedCall);
    const std::string_view view(text);
    if (auto tooMuch = checkWireLimits(view)) {
        g_free(text);
        return fail(*tooMuch);
    }
    // Paths come back exactly as they were sent, bytes that are not UTF-8
    // included.
    auto json = parseJSON(view, InvalidBytes::Escape);
    g_free(text);
    if (!json || !json->is_object()) return fail(malformedCall);
    const Json* operation = findMember(*json, "operation");
    const Json* args = findMember(*json, "args");
    if (!operation || !operation->is_string()) return fail(malformedCall);
    return ParsedCall{operation->get<std::string>(), args && !args->is_null() ? *args : Json::array()};
}

gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self);
void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                        guint time, gpointer self);

// An error text is only shown, and WebKit takes UTF-8 only: a file name's
// bad bytes show as U+FFFD there.
void replyError(WebKitScriptMessageReply* reply, const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    webkit_script_message_reply_return_error_message(reply, valid);
    g_free(valid);
}

}  // namespace

void GtkShellPort::bindPage(WebKitUserContentManager* content, App& app) {
    app_ = &app;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "blandify", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::blandify", G_CALLBACK(onScriptMessage), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(onDragDrop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
}

void GtkShellPort::receiveCall(JSCValue* message, WebKitScriptMessageReply* reply) {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !isPageURI(uri)) return replyError(reply, "calls are accepted from the page only");
    auto call = parseCall(message);
    if (!call) return replyError(reply, call.error().text());

    // Opening and revealing only hand a path to another program, which may
    // keep running as long as its window is open.
    const bool counted = call->operation != "OpenPath" && call->operation != "ShowInFolder";
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    auto work = [this, call = std::move(*call), reply, context] {
        Result<Json> result = app_->call(call.operation, call.args);
        std::string text = result ? dumpJSON(*result, InvalidBytes::Escape) : result.error().text();
        main_.post([this, ok = result.has_value(), text = std::move(text), reply, context] {
            if (!isClosing()) {
                if (ok) {
                    JSCValue* value = jsc_value_new_string(context, text.c_str());
                    webkit_script_message_reply_return_value(reply, value);
                    g_object_unref(value);
                } else {
                    replyError(reply, text);
                }
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    };
    if (!startWorker(std::move(work), counted)) {
        replyError(reply, "too many calls at once; try again when the window has finished its work");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
}

// ---------------------------------------------------------------------------
// Events to the page.

void GtkShellPort::postEvent(const std::string& name, const Json& argument) {
    main_.post([this, name, text = dumpJSON(argument, InvalidBytes::Escape)] {
        if (isClosing()) return;
        // Passed as arguments, never spliced into script text.
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(text.c_str()));
        webkit_web_view_call_async_javascript_function(view_, "window.__blandifyDeliver(name, text);", -1,
                                                       g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    });
}

// ---------------------------------------------------------------------------
// Worker threads.

GtkShellPort::GtkShellPort(GtkWindow* window, WebKitWebView* view)
    : window_(GTK_WINDOW(g_object_ref(window))), view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

bool GtkShellPort::isClosing() {
    std::lock_guard lock(mu_);
    return closing_;
}

bool GtkShellPort::startWorker(std::function<void()> work, bool counted) {
    std::lock_guard lock(mu_);
    if (closing_) return false;
    if (!counted) {
        // Opening a file may wait as long as the other program's window is
        // open, so it has threads of its own, a few at most.
        if (opening_ >= maxOpening) return false;
        if (!spawn([this, work = std::move(work)] {
                work();
                std::lock_guard done(mu_);
                --opening_;
            }))
            return false;
        ++opening_;
        return true;
    }
    if (queued_.size() >= maxQueued) return false;
    queued_.push_back(std::move(work));
    ++running_;
    if (waitingWorkers_ > 0) {
        work_.notify_one();
    } else if (workers_ < maxWorkers && spawn([this] { workLoop(); })) {
        ++workers_;
    } else if (workers_ == 0) {
        // Out of threads with none to take it: this call fails, the window carries on.
        queued_.pop_back();
        --running_;
        idle_.notify_all();
        return false;
    }
    return true;
}

// Called with mu_ held.
bool GtkShellPort::spawn(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void GtkShellPort::workLoop() {
    std::unique_lock lock(mu_);
    for (;;) {
        ++waitingWorkers_;
        work_.wait(lock, [this] { return !queued_.empty() || closing_; });
        --waitingWorkers_;
        if (queued_.empty()) break;  // closing, and nothing left to run
        std::function<void()> next = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        next();
        lock.lock();
        --running_;
        idle_.notify_all();
    }
    --workers_;
}

void GtkShellPort::close() {
    // A clean under way finishes the files in flight and leaves the rest:
    // closing waits for those alone, and no file is left half-written.
    if (app_) app_->cancelProcessing();
    std::map<std::uint64_t, std::function<void()>> cancels;
    {
        std::lock_guard lock(mu_);
        closing_ = true;
        cancels.swap(pendingDialogs_);
    }
    work_.notify_all();
    for (auto& [id, cancel] : cancels) cancel();
    if (dropContext_) g_object_unref(std::exchange(dropContext_, nullptr));
}

void GtkShellPort::shutDown() {
    close();
    {
        std::unique_lock lock(mu_);
        idle_.wait(lock, [this] { return running_ == 0; });
    }
    // What the finished calls left for the main thread only releases their
    // references now: nothing reaches the destroyed window.
    main_.drainNow();
    if (view_) g_object_unref(std::exchange(view_, nullptr));
    if (window_) g_object_unref(std::exchange(window_, nullptr));
}

GtkShellPort::~GtkShellPort() { shutDown(); }

// ---------------------------------------------------------------------------
// Dialogs: shown on the main thread, waited for by the calling worker.

namespace {

struct DialogAnswer {
    std::mutex mu;
    std::condition_variable ready;
    bool done = false;
    std::optional<std::vector<std::string>> paths;

    void finish(std::optional<std::vector<std::string>> answer) {
        std::lock_guard lock(mu);
        if (done) return;
        done = true;
        paths = std::move(answer);
        ready.notify_all();
    }
};

using DialogDone = std::function<void(std::optional<std::vector<std::string>>)>;

struct OpenDialog {
    DialogDone done;
    GtkFileChooserNative* dialog;
};

void onDialogResponse(GtkNativeDialog*, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    std::optional<std::vector<std::string>> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        paths.emplace();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(open->dialog));
        for (GSList* item = files; item; item = item->next) {
            paths->emplace_back(static_cast<char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(files);
    }
    open->done(std::move(paths));
    g_object_unref(open->dialog);
    delete open;
}

}  // namespace

std::optional<std::vector<std::string>> GtkShellPort::runDialog(std::function<GtkFileChooserNative*()> make) {
    return runOnMain([make = std::move(make)](auto done) {
        GtkFileChooserNative* dialog = make();
        auto* open = new OpenDialog{std::move(done), dialog};
        g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), open);
        // Modal: while it asks, the page behind it takes no click, so no
        // second review or clean starts under it.
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

std::optional<std::vector<std::string>> GtkShellPort::runOnMain(
    std::function<void(std::function<void(std::optional<std::vector<std::string>>)> done)> show) {
    auto answer = std::make_shared<DialogAnswer>();
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mu_);
        if (closing_) return std::nullopt;
        id = nextDialog_++;
        pendingDialogs_[id] = [answer] { answer->finish(std::nullopt); };
    }
    main_.post([this, answer, show = std::move(show)] {
        if (isClosing()) return answer->finish(std::nullopt);
        show([answer](std::optional<std::vector<std::string>> paths) { answer->finish(std::move(paths)); });
    });
    std::optional<std::vector<std::string>> paths;
    {
        std::unique_lock lock(answer->mu);
        answer->ready.wait(lock, [&] { return answer->done; });
        paths = answer->paths;
    }
    std::lock_guard lock(mu_);
    pendingDialogs_.erase(id);
    return paths;
}

namespace {

void onConfirmResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* done = static_cast<DialogDone*>(data);
    (*done)(response == GTK_RESPONSE_ACCEPT ? std::optional<std::vector<std::string>>(std::vector<std::string>{})
                                            : std::nullopt);
    delete done;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

Result<bool> GtkShellPort::confirm(const ConfirmOptions& options) {
    auto answer = runOnMain([this, options](auto done) {
        GtkWidget* dialog = gtk_message_dialog_new(window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                                   options.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.acceptLabel.c_str(), GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        g_signal_connect(dialog, "response", G_CALLBACK(onConfirmResponse), new DialogDone(std::move(done)));
        gtk_widget_show_all(dialog);
    });
    return answer.has_value();
}

Result<std::vector<std::string>> GtkShellPort::chooseFiles(const FileDialogOptions& options) {
    auto paths = runDialog([this, options] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            options.title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, TRUE);
        gtk_file_chooser_set_show_hidden(chooser, FALSE);
        gtk_file_chooser_set_create_folders(chooser, FALSE);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options.filterName.c_str());
        for (const auto& pattern : options.filterPatterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes ownership
        return dialog;
    });
    return paths.value_or(std::vector<std::string>{});
}

Result<std::string> GtkShellPort::chooseFolder(const std::string& title) {
    auto paths = runDialog([this, title] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
        gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(dialog), FALSE);
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), FALSE);
        return dialog;
    });
    if (!paths || paths->empty()) return std::string();
    return paths->front();
}

// ---------------------------------------------------------------------------
// Native drops. The view's own handling of a dropped file would navigate to
// it; we take the drop before WebKit sees it and hand the paths to the
// bridge. Drags without files (text, links) stay WebKit's.

namespace {

GdkAtom uriListTarget() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offersURIs(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uriListTarget()) return true;
    return false;
}

gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self) {
    return static_cast<GtkShellPort*>(self)->takeDrop(widget, context, time) ? TRUE : FALSE;
}

void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                        guint time, gpointer self) {
    // WebKit also asks for the data while a drag moves over the page (for
    // the page's dragover events); only the answer to our own request, for
    // the drop we took, is ours, and WebKit never sees it.
    auto* port = static_cast<GtkShellPort*>(self);
    if (!port->isOwnDropData(context, data)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    port->receiveDropData(context, data, time);
}

std::vector<std::string> pathsOf(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        // Anything that is not a local file is passed on as written, and
        // the drop filter refuses it as unreadable.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        } else {
            paths.emplace_back(*uri);
        }
    }
    g_strfreev(uris);
    return paths;
}

}  // namespace

bool GtkShellPort::takeDrop(GtkWidget* widget, GdkDragContext* context, guint time) {
    if (!offersURIs(context)) return false;
    // A link or image dragged within the page itself: WebKit would navigate
    // to it, and it is no file to clean.
    if (gtk_drag_get_source_widget(context)) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return true;
    }
    if (dropContext_) g_object_unref(dropContext_);
    dropContext_ = GDK_DRAG_CONTEXT(g_object_ref(context));
    gtk_drag_get_data(widget, context, uriListTarget(), time);
    return true;
}

bool GtkShellPort::isOwnDropData(GdkDragContext* context, GtkSelectionData* data) const {
    return dropContext_ && context == dropContext_ && gtk_selection_data_get_target(data) == uriListTarget();
}

void GtkShellPort::receiveDropData(GdkDragContext* context, GtkSelectionData* data, guint time) {
    g_object_unref(std::exchange(dropContext_, nullptr));
    std::vector<std::string> paths = pathsOf(data);
    gtk_drag_finish(context, TRUE, FALSE, time);
    if (!paths.empty()) deliverDrop(std::move(paths));
}

void GtkShellPort::onDrop(std::function<void(std::vector<std::string>)> handler) {
    std::lock_guard lock(mu_);
    dropHandler_ = std::move(handler);
}

void GtkShellPort::deliverDrop(std::vector<std::string> paths) {
    std::function<void(std::vector<std::string>)> handler;
    {
        std::lock_guard lock(mu_);
        handler = dropHandler_;
    }
    if (!handler) return;
    (void)startWorker([handler, paths = std::move(paths)] { handler(paths); }, true);
}

}  // namespace blandify::desktop
