// The GTK window around one WebKit web view. Everything that touches GTK or
// WebKit runs on the main thread; bridge calls, drops and their file-system
// work run on worker threads and come back through MainQueue.
#include "desktop/shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/shell/gtk_port.hpp"
#include "desktop/shell/page_scheme.hpp"

namespace blandify::desktop {

namespace {

constexpr int windowWidth = 1240;
constexpr int windowHeight = 820;
constexpr int minimumWidth = 1040;
constexpr int minimumHeight = 700;
constexpr GdkRGBA backgroundColour{13 / 255.0, 18 / 255.0, 26 / 255.0, 1.0};

bool environmentSwitch(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

// Tests drive the real window through WebKit's WebDriver, which tells the
// browser where to connect through WEBKIT_INSPECTOR_SERVER; that one is
// kept while automation is allowed, and only then. The HTTP inspector
// (a page anyone on the machine could open to drive ours) is never
// wanted, automation or not.
void clearInspectorVariables(bool automation) {
    if (!automation) ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    for (const char* name : {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PORT"}) ::unsetenv(name);
}

struct Switches {
    bool automation = environmentSwitch("BLANDIFY_ALLOW_AUTOMATION");
    bool developer = environmentSwitch("BLANDIFY_DEVTOOLS");
};

std::string userFolder(const char* base) { return std::string(base) + "/Blandify/webview"; }

// ---------------------------------------------------------------------------
// The page's own scheme.

void servePageAsset(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto asset = findPageAsset(uri ? uri : "");
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bytes live as long as the executable: no copy is made.
    GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                               static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, asset->contentType.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // Headers set here replace the response's own, Content-Type included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->contentType.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(pageContentSecurityPolicy()).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// ---------------------------------------------------------------------------
// Hardening of the view.

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && isStartPageURI(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // A response the view cannot show would become a download.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    default:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

void cancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

gboolean suppressContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// Camera, microphone, location, notifications, pointer lock and the like:
// the page asks for none of them, so whatever asks is refused.
gboolean refusePermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// Web platform features with no typed setting, by WebKit's own names. A
// name a later WebKit drops is skipped; the window tests look for the
// features themselves from the page.
constexpr const char* unusedFeatures[] = {
    // ways to send something out or to look a name up
    "BeaconAPI", "WebSocket", "LinkDNSPrefetch", "LinkPrefetch", "PrivateClickMeasurement",
    // storage beyond the local storage that keeps the theme
    "IndexedDBAPI", "Databases", "CacheAPI", "CookieStoreAPI", "FileSystem",
    // code beside the page's own
    "ServiceWorkers", "SharedWorker",
    // devices and the desktop around the window
    "AsyncClipboardAPI", "GeolocationAPI", "Notifications", "Gamepads", "ScreenCapture", "ScreenWakeLockAPI",
    "PointerLock", "SpeechSynthesisAPI", "MediaDevices", "MediaSession", "MediaRecorder", "WebCodecsVideo",
    "WebCodecsAudio", "WebGPU", "OffscreenCanvas", "EmbedElement",
    // media sources without media elements (which are off)
    "ManagedMediaSource"};

// The page is one local document of text, buttons and images, scripted
// from its own scheme: JavaScript and local storage stay; everything a web
// page might use and ours never does is off, so a fault in it cannot be
// reached from the page.
WebKitSettings* hardenedSettings(const Switches& switches) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_html5_local_storage(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);
    webkit_settings_set_disable_web_security(settings, FALSE);
    webkit_settings_set_allow_modal_dialogs(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, switches.developer);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, switches.developer);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, FALSE);
    webkit_settings_set_enable_caret_browsing(settings, FALSE);
    webkit_settings_set_enable_spatial_navigation(settings, FALSE);
    // Hyperlink auditing (<a ping>), the offline application cache and DNS
    // prefetching have deprecated settings only, which do nothing in this
    // WebKit: the cache is gone, DNS prefetching is off through its feature
    // below, and a link's ping reaches nothing (the window tests send one).
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string_view name = webkit_feature_get_identifier(feature);
        if (std::find(std::begin(unusedFeatures), std::end(unusedFeatures), name) != std::end(unusedFeatures))
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

// ---------------------------------------------------------------------------
// The page's sandbox.
//
// WebKit starts the page's process inside bubblewrap, under a seccomp filter
// and in namespaces of its own that see the system's libraries and data and
// none of the user's files; D-Bus reaches it through xdg-dbus-proxy. WebKit
// runs both from the paths it was built with. Were either missing, or could
// bwrap make no namespaces (user namespaces forbidden, by the system or a
// container), WebKit would abort the whole program or the page's process
// would die at once: a crash or a blank window, and no word of why. So
// bwrap is tried once, as WebKit will use it, before any window shows.
constexpr const char* bubblewrapPath = "/usr/bin/bwrap";
constexpr const char* dbusProxyPath = "/usr/bin/xdg-dbus-proxy";

std::string firstLine(const char* text) {
    std::string_view line = text ? text : "";
    line = line.substr(0, line.find('\n'));
    return std::string(line.substr(0, 300));
}

Status checkSandbox() {
    std::string missing;
    for (const char* path : {bubblewrapPath, dbusProxyPath}) {
        if (g_file_test(path, G_FILE_TEST_IS_EXECUTABLE)) continue;
        if (!missing.empty()) missing += " and ";
        missing += path;
    }
    if (!missing.empty())
        return Error("the window shows its page in a sandbox, which needs " + missing +
                     ": not found; install them with \"apt-get install bubblewrap xdg-dbus-proxy\" "
                     "(the command line works without them; run \"blandify help\")");

    const char* probe[] = {bubblewrapPath, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "/bin/true",
                           nullptr};
    gchar* errors = nullptr;
    gint waitStatus = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(probe), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                  nullptr, nullptr, &errors, &waitStatus, &error) &&
                     g_spawn_check_wait_status(waitStatus, &error);
    std::string reason = firstLine(errors);
    if (reason.empty() && error) reason = error->message;
    g_free(errors);
    g_clear_error(&error);
    if (ran) return std::nullopt;
    return Error(std::string("the window shows its page in a sandbox, and ") + bubblewrapPath +
                 " cannot make one here (" + reason +
                 "); it needs user namespaces, which this system or container does not allow "
                 "(the command line works without them; run \"blandify help\")");
}

// WebKit lets the page's process write to the folder of GStreamer's
// registry: that of GST_REGISTRY, or else the user's whole cache folder
// (other programs' caches and thumbnails of the user's pictures among it),
// and to the folder above GST_DEBUG_FILE or GST_DEBUG_DUMP_DOT_DIR. The
// page plays no media: its registry goes to a folder of ours, and the
// debugging variables are dropped.
void confineMediaFolders() {
    const std::string folder = std::string(g_get_user_cache_dir()) + "/Blandify/gstreamer";
    g_mkdir_with_parents(folder.c_str(), 0700);
    ::setenv("GST_REGISTRY", (folder + "/registry.bin").c_str(), 1);
    for (const char* name : {"GST_DEBUG_FILE", "GST_DEBUG_DUMP_DOT_DIR"}) ::unsetenv(name);
}

// Website data (the page's local storage, where it keeps its theme so it
// can paint before the settings arrive) lives in folders of our own.
// Nothing is cached on disk and no cookie is ever kept.
WebKitWebContext* makeContext(const Switches& switches) {
    std::string data = userFolder(g_get_user_data_dir());
    std::string cache = userFolder(g_get_user_cache_dir());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(manager),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // Off by default in this API; on before the page's process is started.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    webkit_web_context_register_uri_scheme(context, std::string(pageScheme).c_str(), servePageAsset, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(pageScheme).c_str());
    g_signal_connect(context, "download-started", G_CALLBACK(cancelDownload), nullptr);
    webkit_web_context_set_automation_allowed(context, switches.automation);
    return context;
}

// ---------------------------------------------------------------------------
// WebDriver sessions (tests only).

WebKitWebView* viewForAutomation(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Blandify");
    webkit_application_info_set_version(info, 4, 2, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(viewForAutomation), view);
}

void setWindowIcon(GtkWindow* window) {
    auto asset = findPageAsset(std::string(pageOrigin) + "/icon.png");
    if (!asset) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(asset->bytes.data()), asset->bytes.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    }
    g_object_unref(loader);
}

void paintBackground(GtkWidget* window) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: rgb(13, 18, 26); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

// The monitor the window will open on: GTK centres a new window on the one
// under the pointer.
GdkMonitor* monitorUnderPointer(GdkDisplay* display) {
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) return monitor;
        }
    }
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// The usual size, but never larger than the monitor's work area (the screen
// less panels), so the action bar and its buttons are on screen on a small
// laptop too. Where it had to shrink, the window also asks to be maximised:
// a window manager then fits it, title bar included, to what is left.
void sizeToScreen(GtkWindow* window) {
    int width = windowWidth;
    int height = windowHeight;
    bool shrunk = false;
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (GdkMonitor* monitor = monitorUnderPointer(display)) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            // Room for a title bar, which the work area does not leave for us.
            constexpr int titleBar = 40;
            if (area.width > 0 && area.width < width) {
                width = std::max(area.width, minimumWidth);
                shrunk = true;
            }
            if (area.height > 0 && area.height - titleBar < height) {
                height = std::max(area.height - titleBar, minimumHeight);
                shrunk = true;
            }
        }
    }
    gtk_window_set_default_size(window, width, height);
    if (shrunk) gtk_window_maximize(window);
}

GtkWidget* makeWindow() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Blandify");
    sizeToScreen(GTK_WINDOW(window));
    GdkGeometry hints{};
    hints.min_width = minimumWidth;
    hints.min_height = minimumHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    paintBackground(window);
    setWindowIcon(GTK_WINDOW(window));
    return window;
}

void onWindowDestroyed(GtkWidget*, gpointer port) {
    static_cast<GtkShellPort*>(port)->close();
    gtk_main_quit();
}

// The page's process died (out of memory, say): load the page again rather
// than leave a blank window, unless it keeps dying.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    static gint64 lastReload = 0;
    const gint64 now = g_get_monotonic_time();
    if (lastReload != 0 && now - lastReload < 10 * G_USEC_PER_SEC) return;
    lastReload = now;
    webkit_web_view_load_uri(view, std::string(pageStartURI).c_str());
}

WebKitWebView* makeView(WebKitWebContext* context, WebKitUserContentManager* content, const Switches& switches) {
    WebKitSettings* settings = hardenedSettings(switches);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              switches.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    webkit_web_view_set_background_color(view, &backgroundColour);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(refusePermission), nullptr);
    if (!switches.developer) g_signal_connect(view, "context-menu", G_CALLBACK(suppressContextMenu), nullptr);
    return view;
}

// ---------------------------------------------------------------------------
// One window per user session.

constexpr const char* applicationId = "org.blandify.Blandify";

struct Opened {
    GtkWindow* window;
    GtkShellPort* port;
};

// Another launch ("Open with Blandify" again, or the menu entry) asked the
// window already open to show itself.
void onActivate(GApplication*, gpointer opened) { gtk_window_present(static_cast<Opened*>(opened)->window); }

// ... and to take its files, which arrive like a drop.
void onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
    auto* opened = static_cast<Opened*>(data);
    std::vector<std::string> paths;
    for (gint i = 0; i < count; ++i) {
        // A file that is not local is passed on as named; the drop filter
        // refuses it.
        gchar* path = g_file_get_path(files[i]);
        gchar* name = path ? path : g_file_get_uri(files[i]);
        if (name) paths.emplace_back(name);
        g_free(name);
    }
    gtk_window_present(opened->window);
    if (!paths.empty()) opened->port->deliverDrop(std::move(paths));
}

// Hands the launch to the window already open in this user session, if
// there is one: true when it did (nothing is left to do here). Without a
// session bus, or when registering fails, every launch opens its own window.
bool handedToOpenWindow(GtkApplication* application, const std::vector<std::string>& launchPaths) {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        g_clear_error(&error);
        return false;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application))) return false;
    if (launchPaths.empty()) {
        g_application_activate(G_APPLICATION(application));
    } else {
        std::vector<GFile*> files;
        for (const auto& path : launchPaths) files.push_back(g_file_new_for_path(path.c_str()));
        g_application_open(G_APPLICATION(application), files.data(), static_cast<gint>(files.size()), "");
        for (GFile* file : files) g_object_unref(file);
    }
    // The request is only queued: send it before this process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application)))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return true;
}

}  // namespace

Status runDesktopWindow(App& app, const std::vector<std::string>& launchPaths) {
    const Switches switches;
    clearInspectorVariables(switches.automation);
    // Set in a shell profile for some other program, it would run the page
    // unsandboxed without a word: the sandbox is on, or the window says why
    // it cannot be.
    ::unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    g_set_application_name("Blandify");
    // The window's class (X11) and application id (Wayland): desktops match
    // it to the installed menu entry, org.blandify.Blandify.desktop, for
    // its icon and name in the task bar.
    g_set_prgname(applicationId);
    if (!gtk_init_check(nullptr, nullptr))
        return Error("cannot open a display for the window (is DISPLAY or WAYLAND_DISPLAY set?); "
                     "run \"blandify help\" for the command line");

    GtkApplication* application = gtk_application_new(applicationId, G_APPLICATION_HANDLES_OPEN);
    if (handedToOpenWindow(application, launchPaths)) {
        g_object_unref(application);
        return std::nullopt;
    }

    if (auto problem = checkSandbox()) {
        g_object_unref(application);
        return problem;
    }
    confineMediaFolders();
    WebKitWebContext* context = makeContext(switches);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* window = makeWindow();
    WebKitWebView* view = makeView(context, content, switches);
    if (switches.automation) g_signal_connect(context, "automation-started", G_CALLBACK(automationStarted), view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // Never freed: a worker that only opens a file in another program is
    // not waited for at close and may still post to it while the process
    // ends. Held by a static so it stays reachable.
    static GtkShellPort* port = nullptr;
    port = new GtkShellPort(GTK_WINDOW(window), view);
    port->bindPage(content, app);
    app.startup(*port);

    Opened opened{GTK_WINDOW(window), port};
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), &opened);
    g_signal_connect(application, "open", G_CALLBACK(onOpen), &opened);

    g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), port);
    webkit_web_view_load_uri(view, std::string(pageStartURI).c_str());
    gtk_widget_show_all(window);
    gtk_main();

    // Later launches open windows of their own from now on.
    g_signal_handlers_disconnect_by_data(application, &opened);
    g_object_unref(application);

    // The window is gone; calls still running finish their files before the
    // process ends, and dialogs still waiting are answered as cancelled.
    port->shutDown();
    g_object_unref(content);
    g_object_unref(context);
    return std::nullopt;
}

}  // namespace blandify::desktop
