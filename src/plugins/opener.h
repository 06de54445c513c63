// Opening links with the system's default handler, within the capability's URL scope.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/plugin.h"

namespace nw::plugins {

// True when the URL lies inside the open_url command's scope.
using UrlScopeCheck = std::function<bool(std::string_view url)>;
// Hands the URL to whatever opens it; false with a reason when that fails.
using UrlLauncher = std::function<bool(const std::string& url, std::string& error)>;

std::unique_ptr<Plugin> makeOpenerPlugin(UrlScopeCheck inScope, UrlLauncher launch);

// Test hook (test build only): appends the URL as one line to the file named by NOTEWARDEN_OPENER_LOG
// (nothing when the variable is not set), instead of starting a browser.
bool recordOpenedUrl(const std::string& url, std::string& error);

}  // namespace nw::plugins
