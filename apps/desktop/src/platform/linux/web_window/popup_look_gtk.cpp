#include "platform/linux/web_window/popup_look_gtk.h"

#include <gtk/gtk.h>

namespace velmora::platform {

namespace {

void add_rule(std::string& sheet, const char* selector, const std::string& declarations) {
  if (declarations.empty()) return;
  sheet += selector;
  sheet += " {";
  sheet += declarations;
  sheet += " }\n";
}

std::string declaration(const char* property, const std::string& value) {
  return value.empty() ? std::string() : std::string(" ") + property + ": " + value + ";";
}

}  // namespace

std::string popup_style_sheet(const WebWindowOptions::PopupLook& look) {
  const std::string font =
      declaration("font-family", look.font_family) +
      (look.font_size_px > 0 ? declaration("font-size", std::to_string(look.font_size_px) + "px")
                             : std::string());
  const std::string surface =
      declaration("background-color", look.background) + declaration("color", look.text);
  const std::string border =
      look.border.empty() ? std::string() : declaration("border", "1px solid " + look.border);
  std::string sheet;
  // Drop-down lists: a popup window holding a tree view, one row per option (the window shows no
  // other tree view, so the rule needs no ancestor).
  add_rule(sheet, "window.popup", surface + border);
  add_rule(sheet, "treeview", surface + font);
  add_rule(
      sheet, "treeview:selected, treeview:hover",
      declaration("background-color", look.highlight) + (look.highlight.empty() ? "" : " color: #ffffff;"));
  // Menus (the page's context menu): a menu with one item per entry.
  add_rule(sheet, "menu, .menu", surface + border + font);
  add_rule(sheet, "menu menuitem, .menu menuitem", declaration("color", look.text) + font);
  add_rule(
      sheet, "menu menuitem:hover, .menu menuitem:hover",
      declaration("background-color", look.highlight) + (look.highlight.empty() ? "" : " color: #ffffff;"));
  // Tooltips of the page's elements (their title text).
  add_rule(sheet, "tooltip, tooltip.background",
           surface + border + (look.border.empty() ? "" : " border-radius: 6px;"));
  add_rule(sheet, "tooltip label", declaration("color", look.text) + font);
  return sheet;
}

void apply_popup_look(const WebWindowOptions::PopupLook& look) {
  if (look.dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  const std::string sheet = popup_style_sheet(look);
  GdkScreen* screen = gdk_screen_get_default();
  if (sheet.empty() || screen == nullptr) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, sheet.c_str(), static_cast<gssize>(sheet.size()), nullptr)) {
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);  // the screen holds it
}

}  // namespace velmora::platform
