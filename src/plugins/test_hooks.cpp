// Test hooks, built only into the test build: a dialog that answers without showing
// itself, and an opener that records instead of starting a browser.
#include <cstdlib>
#include <fstream>

#include "plugins/dialog.h"
#include "plugins/opener.h"

namespace nw::plugins {

std::optional<std::string> dialogAnswerFromEnvironment() {
  const char* v = std::getenv("NOTEWARDEN_DIALOG_ANSWER");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

bool recordOpenedUrl(const std::string& url, std::string& error) {
  const char* file = std::getenv("NOTEWARDEN_OPENER_LOG");
  if (!file || !*file) return true;
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << url << '\n';
  out.flush();
  if (!out) {
    error = std::string("failed to record ") + url;
    return false;
  }
  return true;
}

}  // namespace nw::plugins

#include "plugins/http.h"

namespace nw::plugins {

std::optional<std::string> testServiceOrigin() {
  const char* v = std::getenv("NOTEWARDEN_TEST_SERVICE_ORIGIN");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> testTrustedCaFile() {
  const char* v = std::getenv("NOTEWARDEN_TEST_CA");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace nw::plugins
