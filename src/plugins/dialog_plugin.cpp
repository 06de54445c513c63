// The "dialog" plug-in: open and save file dialogs. Every path the user chooses is
// remembered for this run; only such paths are open to the fs plug-in.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QString>

#include "plugins/dialog.h"
#include "plugins/json_text.h"
#include "plugins/picked_paths.h"
#include "plugins/plugins.h"

namespace nw::plugins {
namespace {

// Fills `out` from the page's options and returns false with `error` set at the first bad one.
// Null options give an untitled dialog with no start path and no filters, and any field that is
// absent or null keeps its default.
bool parseRequest(const nlohmann::json& args, bool save, FileDialogRequest& out, std::string& error) {
  out.save = save;
  if (args.is_null()) return true;
  if (!args.is_object()) {
    error = "dialog options must be an object";
    return false;
  }
  auto text = [&](const char* key, std::string& into) {
    if (!args.contains(key) || args.at(key).is_null()) return true;
    if (!args.at(key).is_string()) {
      error = std::string(key) + " must be a text";
      return false;
    }
    into = args.at(key).get<std::string>();
    return true;
  };
  if (!text("title", out.title) || !text("defaultPath", out.defaultPath)) return false;
  // Only a true flag is refused, so "multiple": false or a non-boolean value passes, and the
  // dialog still returns one path.
  for (const char* flag : {"multiple", "directory"}) {
    if (args.contains(flag) && args.at(flag).is_boolean() && args.at(flag).get<bool>()) {
      error = "only a single file can be chosen";
      return false;
    }
  }
  if (args.contains("filters") && !args.at("filters").is_null()) {
    const auto& filters = args.at("filters");
    if (!filters.is_array()) {
      error = "filters must be a list";
      return false;
    }
    // Each filter must be an object with a text name and a list of texts, so {"name": "Notes",
    // "extensions": ["md", "txt"]} becomes one FileFilter with two extensions. A single non-text
    // extension fails the whole request.
    for (const auto& f : filters) {
      if (!f.is_object() || !f.contains("name") || !f.at("name").is_string() || !f.contains("extensions") ||
          !f.at("extensions").is_array()) {
        error = "a filter needs a name and a list of extensions";
        return false;
      }
      FileFilter filter{f.at("name").get<std::string>(), {}};
      for (const auto& e : f.at("extensions")) {
        if (!e.is_string()) {
          error = "a filter needs a name and a list of extensions";
          return false;
        }
        filter.extensions.push_back(e.get<std::string>());
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return true;
}

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(FileChooser chooser) : chooser_(std::move(chooser)) {}
  std::string name() const override { return "dialog"; }

  void initialize(AppHandle& app, const nlohmann::json&) override { pickedPaths(app); }

  // Only "open" and "save" are taken. A malformed request is still answered with a rejection and
  // reported as handled, so no other plug-in sees it.
  bool handle(AppHandle& app, const CommandRequest& req, Responder respond) override {
    const bool save = req.command == "save";
    if (!save && req.command != "open") return false;
    FileDialogRequest request;
    std::string error;
    if (!parseRequest(req.args, save, request, error)) {
      respond.reject(error);
      return true;
    }
    PickedPaths* picked = &pickedPaths(app);
    // The chooser may answer later. A missing or empty path counts as a cancel and resolves null;
    // otherwise the path is added to the set the fs plug-in checks, and the page gets the path add
    // returned, as a JSON string.
    chooser_(request, [picked, respond](std::optional<std::string> chosen) {
      if (!chosen || chosen->empty()) return respond.resolveNull();
      const auto kept = picked->add(*chosen);
      std::string out;
      appendJsonString(out, kept.string());
      respond.resolve(std::move(out));
    });
    return true;
  }

 private:
  FileChooser chooser_;
};

// The native dialog, shown without blocking the caller: the answer comes later.
[[maybe_unused]] void showQtDialog(const FileDialogRequest& req, std::function<void(std::optional<std::string>)> done) {
  QString start = QString::fromStdString(req.defaultPath);
  // A relative start path is taken from the home folder, so "notes/a.md" opens at notes/a.md under
  // home.
  if (!start.isEmpty() && QDir::isRelativePath(start)) start = QDir::home().filePath(start);
  auto* dialog = new QFileDialog(QApplication::activeWindow(), QString::fromStdString(req.title), start,
                                 QString::fromStdString(qtFilterText(req.filters)));
  // The dialog deletes itself when closed, and open() shows it window-modal without a nested event
  // loop, so this function returns before the user answers.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Both handlers share `done` and take it with std::exchange, so it runs once. On accept,
  // fileSelected delivers the path and the later finished finds nothing left; a cancel reaches
  // only finished, which passes nullopt.
  auto answer = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& file) {
    if (*answer) std::exchange(*answer, nullptr)(file.toStdString());
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) {
    if (*answer) std::exchange(*answer, nullptr)(std::nullopt);
  });
  dialog->open();
}

}  // namespace

std::string qtFilterText(const std::vector<FileFilter>& filters) {
  std::string out;
  for (const auto& f : filters) {
    if (!out.empty()) out += ";;";
    out += f.name + " (";
    // Each extension gets a "*." prefix, with a space after the first, so "Notes" with ["md",
    // "txt"] gives "Notes (*.md *.txt)". A second filter would follow after ";;".
    for (size_t i = 0; i < f.extensions.size(); ++i) out += (i ? " *." : "*.") + f.extensions[i];
    out += ")";
  }
  return out;
}

std::unique_ptr<Plugin> makeDialogPlugin(FileChooser chooser) {
  return std::make_unique<DialogPlugin>(std::move(chooser));
}

std::unique_ptr<Plugin> makeDialogPlugin() {
#ifdef NOTEWARDEN_TEST_HOOKS
  // In the test-hooks build no dialog is shown and the answer comes at once from
  // dialogAnswerFromEnvironment, which is why showQtDialog is marked maybe_unused.
  return makeDialogPlugin([](const FileDialogRequest&, std::function<void(std::optional<std::string>)> done) {
    done(dialogAnswerFromEnvironment());
  });
#else
  return makeDialogPlugin(showQtDialog);
#endif
}

}  // namespace nw::plugins
