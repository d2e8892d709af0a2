// The window with its web view on Linux: GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/task_runtime.h"
#include "platform/linux/web_window/popup_look_gtk.h"
#include "platform/page_process_deaths.h"
#include "platform/web_window.h"
#include "velmora/url_origin.h"

namespace velmora::platform {

namespace {

// GLib's C callbacks carry one pointer; these own what they point to.
template <class T>
void delete_as(gpointer data) {
  delete static_cast<T*>(data);
}

std::atomic<bool> loop_running{false};
// How long a closing window waits for the page to finish before it is destroyed.
constexpr guint CLOSING_GRACE_MS = 1000;

std::thread::id ui_thread_id;

gboolean run_posted_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

class GtkWebWindow final : public WebWindow {
 public:
  explicit GtkWebWindow(WebWindowOptions options) : options_(std::move(options)) {}

  std::optional<std::string> create();

  void evaluate_script(const std::string& script) override {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void apply(WindowOperation operation) override;

  std::string current_url() const override {
    if (view_ == nullptr) return {};
    const char* uri = webkit_web_view_get_uri(view_);
    return uri == nullptr ? std::string() : std::string(uri);
  }

  bool first_load_done() const { return deaths_.loaded_once(); }
  const std::function<void(const std::string&)>& fatal_handler() const { return options_.on_fatal; }

  void forget_widgets() {
    window_ = nullptr;
    view_ = nullptr;
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<GtkWebWindow*>(self)->load_failed_ = true;
    return FALSE;
  }
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer channel);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  void finish_closing();

  void set_icon();

  WebWindowOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PageProcessDeaths deaths_;
  bool load_failed_ = false;
  bool process_died_ = false;
  // Each death of the page's process starts a new generation: a load finished by an older one
  // does not count as the page loaded.
  unsigned process_generation_ = 0;
  bool closing_ = false;
  struct Press {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  };
  std::optional<Press> last_press_;
};

// The window while it exists; the only strong reference, dropped when GTK destroys the window.
std::shared_ptr<GtkWebWindow> the_window;

struct ChannelBinding {
  GtkWebWindow* window;
  std::function<void(std::string, std::string)> receive;
};

std::optional<std::string> GtkWebWindow::create() {
  const std::string cache_folder = options_.data_folder + G_DIR_SEPARATOR_S + "cache";
  WebKitWebsiteDataManager* data_manager =
      webkit_website_data_manager_new("base-data-directory", options_.data_folder.c_str(),
                                      "base-cache-directory", cache_folder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  if (context == nullptr) return "the web context could not be made";
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  for (const auto& accepted : options_.accepted_certificates) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(accepted.pem.c_str(), -1, &error);
    if (certificate == nullptr) {
      const std::string reason = error != nullptr ? error->message : "unreadable";
      if (error != nullptr) g_error_free(error);
      g_object_unref(context);
      return "the web view's accepted certificate for " + accepted.host + " cannot be read: " + reason;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, accepted.host.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(certificate);
  }

  webkit_web_context_register_uri_scheme(context, options_.scheme.c_str(), &GtkWebWindow::on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allowed = options_.origin + "/*";
  const gchar* const allow_list[] = {allowed.c_str(), nullptr};
  for (const auto& script : options_.user_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        script.time == ScriptTime::DocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                 : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  for (const auto& channel : options_.channels) {
    const std::string signal = "script-message-received::" + channel.name;
    g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(&GtkWebWindow::on_message),
        new ChannelBinding{this, channel.receive},
        [](gpointer data, GClosure*) { delete_as<ChannelBinding>(data); }, G_CONNECT_DEFAULT);
    if (!webkit_user_content_manager_register_script_message_handler(content, channel.name.c_str())) {
      g_object_unref(content);
      g_object_unref(context);
      return "the page's message channel " + channel.name + " could not be registered";
    }
  }

  GtkWidget* view_widget = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  if (view_widget == nullptr) return "the web view could not be made";
  view_ = WEBKIT_WEB_VIEW(view_widget);

  GdkRGBA background{};
  const bool has_background =
      !options_.background_colour.empty() && gdk_rgba_parse(&background, options_.background_colour.c_str());
  // Without it, the view is white until the page's first frame, which takes seconds on a slow start.
  if (has_background) webkit_web_view_set_background_color(view_, &background);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              options_.console_to_stdout ? TRUE : FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkWebWindow::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebWindow::on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebWindow::on_process_terminated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkWebWindow::on_button_press), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkWebWindow::on_script_dialog), this);
  g_signal_connect(view_, "close", G_CALLBACK(&GtkWebWindow::on_view_close), this);

  apply_popup_look(options_.popup_look);
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.inner_width, options_.inner_height);
  gtk_widget_set_size_request(view_widget, options_.inner_width, options_.inner_height);
  gtk_window_set_resizable(window_, options_.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window_, options_.decorated ? TRUE : FALSE);
  if (options_.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  set_icon();
  if (has_background) {
    // The window itself, drawn before the view is: the same colour instead of the theme's grey.
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + options_.background_colour + "; }";
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                     GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(css);
  }
  gtk_container_add(GTK_CONTAINER(window_), view_widget);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);

  gtk_widget_show_all(GTK_WIDGET(window_));
  if (options_.on_created) options_.on_created();
  webkit_web_view_load_uri(view_, options_.start_url.c_str());
  return std::nullopt;
}

void GtkWebWindow::set_icon() {
  if (!options_.icon_png || options_.icon_png->empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  const auto* bytes = reinterpret_cast<const guchar*>(options_.icon_png->data());
  const gboolean written = gdk_pixbuf_loader_write(loader, bytes, options_.icon_png->size(), nullptr);
  const gboolean closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (icon != nullptr) {
    // The window manager gets the icon at the sizes it shows (a large picture would not even fit in
    // one X request).
    GList* icons = nullptr;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
      if (size > gdk_pixbuf_get_width(icon) || size > gdk_pixbuf_get_height(icon)) continue;
      icons = g_list_append(icons, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
    }
    if (icons == nullptr) icons = g_list_append(icons, g_object_ref(icon));
    gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
  }
  g_object_unref(loader);
}

void GtkWebWindow::apply(WindowOperation operation) {
  if (window_ == nullptr || closing_) return;
  switch (operation) {
    case WindowOperation::Show: gtk_widget_show(GTK_WIDGET(window_)); break;
    case WindowOperation::Hide: gtk_widget_hide(GTK_WIDGET(window_)); break;
    case WindowOperation::Focus: gtk_window_present(window_); break;
    case WindowOperation::Unminimize: gtk_window_deiconify(window_); break;
    case WindowOperation::Minimize: gtk_window_iconify(window_); break;
    case WindowOperation::Close:
      post_to_ui_thread([] {
        if (the_window && the_window->window_ != nullptr) gtk_window_close(the_window->window_);
      });
      break;
    case WindowOperation::ToggleMaximize:
      // Only a window that can be resized can be maximized or restored.
      if (!gtk_window_get_resizable(window_)) break;
      if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
      break;
    case WindowOperation::StartDrag: {
      Press press;
      if (last_press_) {
        press = *last_press_;
      } else {
        // No press seen: follow the pointer from where it is now.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
        GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
        if (pointer == nullptr) break;
        gdk_device_get_position(pointer, nullptr, &press.x_root, &press.y_root);
        press.button = GDK_BUTTON_PRIMARY;
      }
      gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), press.x_root, press.y_root,
                                 press.time);
      break;
    }
  }
}

void GtkWebWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  g_object_ref(request);
  std::string url = webkit_uri_scheme_request_get_uri(request);
  // Decoding a page file can take a while (the backdrop animation is several megabytes): it runs on
  // the task runtime and only the hand-over to the web view comes back to the UI thread.
  spawn_task([serve = self->options_.serve, url = std::move(url), request] {
    auto resource = std::make_shared<WebResource>(serve(url));
    const bool posted = post_to_ui_thread([resource, request] {
      GBytes* bytes = g_bytes_new(resource->body.data(), resource->body.size());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* response =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource->body.size()));
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      webkit_uri_scheme_response_set_content_type(response, resource->content_type.c_str());
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : resource->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
    if (!posted) g_object_unref(request);
  });
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The window shows our own origin only: a navigation anywhere else is refused (links to the
      // outside go through the link opener).
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri == nullptr || url_origin(uri) != self->options_.origin) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->options_.on_page_replaced) self->options_.on_page_replaced();
  if (event == WEBKIT_LOAD_STARTED) self->load_failed_ = false;
  // A load that failed also finishes, and so does one whose process died (the death is told right
  // after, in the same turn of the event loop): only a good one that is still good on the next turn
  // counts.
  if (event == WEBKIT_LOAD_FINISHED && !self->load_failed_) {
    post_to_ui_thread([generation = self->process_generation_] {
      if (the_window && !the_window->load_failed_ && !the_window->process_died_ &&
          the_window->process_generation_ == generation) {
        the_window->deaths_.page_loaded();
      }
    });
  }
}

void GtkWebWindow::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  ++self->process_generation_;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was terminated";
  switch (self->deaths_.process_died()) {
    case PageProcessDeaths::Next::End:
      self->process_died_ = true;
      if (self->options_.on_fatal)
        self->options_.on_fatal(std::string("the web view's process ") + why + " before the page loaded");
      return;
    case PageProcessDeaths::Next::GiveUp:
      if (self->options_.on_fatal)
        self->options_.on_fatal(std::string("the web view's process ") + why +
                                " each time the page was loaded again");
      return;
    case PageProcessDeaths::Next::LoadAgain:
      std::fprintf(stderr, "velmora: the web view's process %s; the page is loaded again\n", why);
      webkit_web_view_reload(self->view_);
      return;
  }
}

gboolean GtkWebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    self->last_press_ =
        Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;  // the page gets the press as usual
}

void GtkWebWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* binding = static_cast<ChannelBinding*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;  // only text is accepted
  gchar* text = jsc_value_to_string(value);
  std::string message = text == nullptr ? std::string() : std::string(text);
  g_free(text);
  binding->receive(std::move(message), binding->window->current_url());
}

// Whether the web view's network process, which this process started, still runs (it keeps the
// page's storage and writes it to disk).
bool network_process_running() {
  const pid_t self = getpid();
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (proc == nullptr) return false;
  bool running = false;
  while (const gchar* name = g_dir_read_name(proc)) {
    if (name[0] < '0' || name[0] > '9') continue;
    gchar* path = g_build_filename("/proc", name, "stat", nullptr);
    gchar* text = nullptr;
    if (g_file_get_contents(path, &text, nullptr, nullptr)) {
      // "<pid> (<command>) <state> <parent> ..."; the command may hold spaces and parentheses.
      const char* open = std::strchr(text, '(');
      const char* close = std::strrchr(text, ')');
      char state = 0;
      int parent = 0;
      if (open != nullptr && close != nullptr && std::strncmp(open + 1, "WebKitNetworkPr", 15) == 0 &&
          std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self && state != 'Z') {
        running = true;
      }
    }
    g_free(text);
    g_free(path);
    if (running) break;
  }
  g_dir_close(proc);
  return running;
}

// How long the network process gets to finish once the window is gone.
constexpr gint64 NETWORK_PROCESS_END_GRACE_US = 2 * G_USEC_PER_SEC;

gboolean quit_once_network_process_ended(gpointer deadline) {
  if (network_process_running() && g_get_monotonic_time() < *static_cast<gint64*>(deadline)) {
    return G_SOURCE_CONTINUE;
  }
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Closing the window (the page's close command, the close button, the window manager) hides it at
// once; it is destroyed once the page has finished with what it had sent to the web view's network
// process (its local storage above all), or after a bounded grace.
gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->closing_) return TRUE;
  self->closing_ = true;
  gtk_widget_hide(GTK_WIDGET(self->window_));
  g_timeout_add(
      CLOSING_GRACE_MS,
      [](gpointer) -> gboolean {
        if (the_window) the_window->finish_closing();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // The page's process answers once the page has run its unload handlers: whatever the page wrote
  // before is on its way to the network process by then.
  webkit_web_view_try_close(self->view_);
  return TRUE;
}

gboolean GtkWebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  // A page asking to stay while the window closes is not asked about: the player closed it.
  if (!static_cast<GtkWebWindow*>(data)->closing_ ||
      webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  return TRUE;
}

void GtkWebWindow::on_view_close(WebKitWebView* view, gpointer data) {
  if (!static_cast<GtkWebWindow*>(data)->closing_) return;  // a page's own window.close() does nothing
  // A round trip through the network process's storage: the page's writes it had received are
  // queued before this answer.
  webkit_website_data_manager_fetch(
      webkit_web_view_get_website_data_manager(view), WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer) {
        GList* records =
            webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
        g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        if (the_window) the_window->finish_closing();
      },
      nullptr);
}

void GtkWebWindow::finish_closing() {
  // Destroying the window drops the last reference to this object (see on_destroy).
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->forget_widgets();
  // Handles elsewhere hold the window weakly; from here on their requests do nothing.
  std::shared_ptr<GtkWebWindow> last = std::move(the_window);
  (void)last;
  // The view goes with the window, and with it the web context and its data manager: the network
  // process then closes the page's storage (committing its last writes) and ends. Ending this
  // process before that loses what the page saved just before closing, so the loop ends once the
  // network process has ended, or after a bounded grace. The page's process is not waited for: it
  // holds nothing that is kept.
  g_timeout_add_full(G_PRIORITY_DEFAULT, 20, &quit_once_network_process_ended,
                     new gint64(g_get_monotonic_time() + NETWORK_PROCESS_END_GRACE_US), &delete_as<gint64>);
}

// GLib's fatal errors (the web view's process could not even be started, for one) end the process
// with the start-up failure while the page has not loaded yet; afterwards they abort as usual.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if ((level & G_LOG_LEVEL_ERROR) != 0 && the_window && !the_window->first_load_done() &&
      the_window->fatal_handler()) {
    std::string message = "fatal error";
    for (gsize i = 0; i < count; ++i) {
      if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
        message = static_cast<const char*>(fields[i].value);
      }
    }
    the_window->fatal_handler()(message);
  }
  return g_log_writer_default(level, fields, count, data);
}

// With no session bus to join (none named, none at the user's runtime folder), GLib starts a bus of
// its own through dbus-launch the first time GTK or the web view asks for one, and the window
// needs none. It is told there is none, and so is every process it starts (the web view's).
void refuse_own_session_bus() {
  const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return;
  const gchar* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool running = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (running) return;
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
}

}  // namespace

std::optional<std::string> run_web_window(WebWindowOptions options) {
  refuse_own_session_bus();
  if (!gtk_init_check(nullptr, nullptr)) return std::string("the display cannot be opened");
  ui_thread_id = std::this_thread::get_id();
  loop_running = true;
  the_window = std::make_shared<GtkWebWindow>(std::move(options));
  g_log_set_writer_func(&write_log, nullptr, nullptr);
  if (auto failure = the_window->create()) {
    loop_running = false;
    return failure;
  }
  gtk_main();
  loop_running = false;
  return std::nullopt;
}

std::weak_ptr<WebWindow> current_web_window() {
  return the_window;
}

bool post_to_ui_thread(std::function<void()> job) {
  if (!loop_running) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted_job, new std::function<void()>(std::move(job)),
                  &delete_as<std::function<void()>>);
  return true;
}

std::string page_post_function(std::string_view name) {
  // Taken once, before the page's own scripts could replace any of it.
  return "(function(){const handlers=window.webkit&&window.webkit.messageHandlers;"
         "const channel=handlers&&handlers." +
         std::string(name) + ";return channel?channel.postMessage.bind(channel):null;})()";
}

std::filesystem::path user_data_folder() {
  return std::filesystem::path(g_get_user_data_dir());
}

bool on_ui_thread() {
  return loop_running && std::this_thread::get_id() == ui_thread_id;
}

}  // namespace velmora::platform
