// The look of the popups GTK draws for the page (WebKitGTK's drop-down lists, menus and tooltips).
#pragma once

#include <string>

#include "platform/web_window.h"

namespace velmora::platform {

// The GTK style sheet for the look: drop-down lists, menus and tooltips; empty when nothing is set.
std::string popup_style_sheet(const WebWindowOptions::PopupLook& look);

// Asks for the dark theme variant when the look is dark and adds the style sheet for the whole
// screen, above the theme. Called once on the UI thread before the window is made.
void apply_popup_look(const WebWindowOptions::PopupLook& look);

}  // namespace velmora::platform
