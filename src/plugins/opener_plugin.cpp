// The "opener" plug-in: open_url hands an allowed address to the system.
#include <QDesktopServices>
#include <QUrl>

#include "framework/capability.h"
#include "plugins/opener.h"
#include "plugins/plugins.h"

namespace nw::plugins {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  OpenerPlugin(UrlScopeCheck inScope, UrlLauncher launch)
      : inScope_(std::move(inScope)), launch_(std::move(launch)) {}
  std::string name() const override { return "opener"; }

  // The checks run in order: command name, url string, absence of "with", scope, then launch. Each
  // refusal returns true, so the command counts as handled.
  bool handle(AppHandle&, const CommandRequest& req, Responder respond) override {
    if (req.command != "open_url") return false;
    if (!req.args.is_object() || !req.args.contains("url") || !req.args.at("url").is_string()) {
      respond.reject("missing url: the address must be given as `url`");
      return true;
    }
    const auto& url = req.args.at("url").get_ref<const std::string&>();
    // A request to open with a particular program is not honoured: the system's
    // default handler is the only one this program uses.
    if (req.args.contains("with") && !req.args.at("with").is_null()) {
      // A "with" given as null counts as absent and passes this check.
      respond.reject("opening with a chosen program is not allowed");
      return true;
    }
    // The scope is checked only once the argument shape is valid and no program was chosen.
    if (!inScope_(url)) {
      respond.reject("not allowed to open " + url);
      return true;
    }
    std::string error;
    // On failure the launcher fills `error`, and that text becomes the rejection sent to the page.
    if (launch_(url, error))
      respond.resolveNull();
    else
      respond.reject(error);
    return true;
  }

 private:
  UrlScopeCheck inScope_;
  UrlLauncher launch_;
};

// Used only in builds without NOTEWARDEN_TEST_HOOKS; the attribute silences the warning in the
// test build.
[[maybe_unused]] bool openWithSystem(const std::string& url, std::string& error) {
  // StrictMode makes an ill-formed address invalid, so it fails here before reaching the desktop
  // services.
  const QUrl qurl(QString::fromStdString(url), QUrl::StrictMode);
  if (!qurl.isValid() || !QDesktopServices::openUrl(qurl)) {
    error = "failed to open " + url;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Plugin> makeOpenerPlugin(UrlScopeCheck inScope, UrlLauncher launch) {
  return std::make_unique<OpenerPlugin>(std::move(inScope), std::move(launch));
}

// The scope check is the same in both builds; only the launcher differs.
std::unique_ptr<Plugin> makeOpenerPlugin() {
  auto scope = [](std::string_view url) { return capability::urlInScope("plugin:opener|open_url", url); };
#ifdef NOTEWARDEN_TEST_HOOKS
  return makeOpenerPlugin(scope, recordOpenedUrl);
#else
  return makeOpenerPlugin(scope, openWithSystem);
#endif
}

}  // namespace nw::plugins
