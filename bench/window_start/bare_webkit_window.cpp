// The reference for the window benchmark: the least a WebKitGTK program needs to show the same page
// files. One 1024 x 640 window, the page files read from a folder and served on a custom scheme
// (no compression, no bridge), and the benchmark's paint report through a message handler:
//   velmora_bare_webkit_window <page folder>
// Standard output gets "velmora-test: <text>" for each text the page posts to "velmoraTest".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string page_folder;

const char* content_type_of(const std::string& path) {
  const auto ends = [&](const char* suffix) {
    const std::string s(suffix);
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".gif")) return "image/gif";
  if (ends(".ico")) return "image/vnd.microsoft.icon";
  return "text/html";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::ifstream file(page_folder + path, std::ios::binary);
  if (!file) {
    path = "/index.html";
    file.open(page_folder + path, std::ios::binary);
  }
  if (!file) {
    // An empty page would paint sooner than the real one: the comparison would be void.
    std::fprintf(stderr, "velmora_bare_webkit_window: cannot read %s%s\n", page_folder.c_str(), path.c_str());
    std::exit(2);
  }
  std::ostringstream body;
  body << file.rdbuf();
  const std::string bytes = body.str();
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), content_type_of(path));
  g_object_unref(stream);
  g_bytes_unref(data);
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("velmora-test: %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora_bare_webkit_window <page folder>\n");
    return 2;
  }
  page_folder = argv[1];
  if (page_folder.empty() || !std::ifstream(page_folder + "/index.html")) {
    std::fprintf(stderr, "velmora_bare_webkit_window: no index.html in \"%s\"\n", page_folder.c_str());
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::velmoraTest", G_CALLBACK(on_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "velmoraTest");
  WebKitUserScript* painted = webkit_user_script_new(
      "requestAnimationFrame(() => requestAnimationFrame(() =>"
      " window.webkit.messageHandlers.velmoraTest.postMessage('painted')));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, painted);
  webkit_user_script_unref(painted);

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 640);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
