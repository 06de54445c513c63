// The "fs" plug-in: reads and writes whole text files, but only those the user
// chose in a file dialog during this run.
#include <fstream>
#include <sstream>

#include "plugins/json_text.h"
#include "plugins/picked_paths.h"
#include "plugins/plugins.h"
#include "plugins/safe_save.h"

namespace nw::plugins {
namespace {

// Puts the `path` argument into `path`, or rejects the request itself and returns false. Callers
// then return true, because the command has been answered.
bool pathArg(const CommandRequest& req, std::string& path, const Responder& respond) {
  if (!req.args.is_object() || !req.args.contains("path") || !req.args.at("path").is_string()) {
    respond.reject("missing path: the file must be given as `path`");
    return false;
  }
  path = req.args.at("path").get<std::string>();
  return true;
}

class FsPlugin final : public Plugin {
 public:
  std::string name() const override { return "fs"; }

  void initialize(AppHandle& app, const nlohmann::json&) override { pickedPaths(app); }

  bool handle(AppHandle& app, const CommandRequest& req, Responder respond) override {
    if (req.command == "read_text_file") {
      std::string path;
      if (!pathArg(req, path, respond)) return true;
      // The check uses the path exactly as the page sent it, which must match what the dialog
      // plug-in kept; the read then goes through the resolved path.
      if (!allowed(app, path, respond)) return true;
      readText(PickedPaths::resolve(path), respond);
      return true;
    }
    if (req.command == "write_text_file") {
      std::string path;
      if (!pathArg(req, path, respond)) return true;
      // Arguments are checked before access, so a write without text contents is rejected for that
      // even on a path that was never chosen.
      if (!req.args.contains("contents") || !req.args.at("contents").is_string()) {
        respond.reject("missing contents: the text must be given as `contents`");
        return true;
      }
      if (!allowed(app, path, respond)) return true;
      std::string error;
      // Write through to the resolved file so a chosen link keeps pointing at it.
      if (safeSave(PickedPaths::resolve(path), req.args.at("contents").get_ref<const std::string&>(), error))
        respond.resolveNull();
      else
        respond.reject(error);
      return true;
    }
    return false;
  }

 private:
  static bool allowed(AppHandle& app, const std::string& path, const Responder& respond) {
    if (pickedPaths(app).contains(path)) return true;
    respond.reject("access denied: " + path + " was not chosen in a file dialog");
    return false;
  }

  static void readText(const std::filesystem::path& file, const Responder& respond) {
    std::error_code ec;
    // Anything that is not a regular file is refused with a reason: the error code's message if
    // querying the status failed, else "not a regular file" when something exists there, else "no
    // such file".
    if (!std::filesystem::is_regular_file(file, ec)) {
      respond.reject("could not read " + file.string() + ": " +
                     (ec ? ec.message() : std::filesystem::exists(file) ? "not a regular file" : "no such file"));
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (!in.good() && !in.eof()) {
      respond.reject("could not read " + file.string());
      return;
    }
    auto text = buf.str();
    // A leading byte-order mark is not part of the text.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // Two extra bytes make room for the quotes. appendJsonString escapes the text and puts U+FFFD
    // in place of bytes that are not UTF-8, so any file's contents become a valid JSON string.
    std::string out;
    out.reserve(text.size() + 2);
    appendJsonString(out, text);
    respond.resolve(std::move(out));
  }
};

}  // namespace

std::unique_ptr<Plugin> makeFsPlugin() { return std::make_unique<FsPlugin>(); }

}  // namespace nw::plugins
