/*
 * Builds the Context the framework runs from. The product fields come from the build-time NW_CFG_
 * macros. It adds one main window of 1400 x 900 that loads index.html, the release content
 * security policy, and the settings of the sql and updater plug-ins. The package fields, the 32 x
 * 32 window icon and the embedded assets handed in by the caller complete it. The assembler block
 * places the bytes of the file named by NW_ICON_RGBA_PATH in read-only data under the symbol
 * declared below.
 */
#include <cstdlib>

#include "app/app.h"

extern const nw::AssetTable nw_embedded_assets;

// The window icon, 32 x 32 RGBA, pulled in from icons/32x32.rgba.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global nw_window_icon_rgba\n"
        "nw_window_icon_rgba:\n"
        ".incbin \"" NW_ICON_RGBA_PATH "\"\n"
        ".previous\n");
extern "C" const unsigned char nw_window_icon_rgba[];

namespace nw::app {

Context generate_app_context(std::unique_ptr<EmbeddedAssets> assets) {
#ifdef NOTEWARDEN_TEST_HOOKS
  // Only in the test build: NOTEWARDEN_TEST_FAIL=context throws here, and buildContext in run.cpp
  // reports it and ends the process with code 101.
  if (const char* f = std::getenv("NOTEWARDEN_TEST_FAIL"); f && std::string_view(f) == "context")
    throw std::runtime_error("context failure requested by the test");
#endif
  Context ctx;
  AppConfig& c = ctx.config;
  c.productName = NW_CFG_productName;
  c.identifier = NW_CFG_identifier;
  c.version = NW_CFG_version;

  WindowConfig w;
  w.label = "main";
  w.title = "Notewarden";
  w.url = "index.html";
  w.width = 1400;
  w.height = 900;
  w.minWidth = 900;
  w.minHeight = 600;
  c.windows.push_back(w);

  // The release policy. The other framework's own protocol sources (asset:, ipc: and their
  // loopback origins) mean nothing here and are left out.
  c.csp = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "blob:"}},
      {"font-src", {"'self'", "data:"}},
      {"media-src", {"'self'", "blob:"}},
      {"connect-src", {"'self'", NW_CFG_accountServiceOrigin}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
      {"object-src", {"'none'"}},
  };

  c.pluginSettings = nlohmann::json::object();
  c.pluginSettings["sql"] = {{"preload", {"sqlite:notewarden.db"}}};
  // The public key is added only when NW_CFG_updaterPubkey is defined at build time; otherwise the
  // updater settings carry just the endpoints and install mode.
  c.pluginSettings["updater"] = {{"endpoints", {NW_CFG_updateEndpoint}}, {"windows", {{"installMode", "passive"}}}};
#ifdef NW_CFG_updaterPubkey
  c.pluginSettings["updater"]["pubkey"] = NW_CFG_updaterPubkey;
#endif

  ctx.package = {NW_CFG_productName, NW_CFG_version, NW_CFG_description, NW_CFG_author, NW_CFG_hostPackageName};
  // 32 * 32 pixels * 4 bytes = 4096 bytes; Builder::run sets the window icon only when the span
  // has exactly this size.
  ctx.icon = std::span<const std::uint8_t>(nw_window_icon_rgba, 32 * 32 * 4);
  ctx.assets = std::move(assets);
  return ctx;
}

}  // namespace nw::app
