// File dialogs: what the page asks for, and the seam that shows the real dialog.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace nw::plugins {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  bool save = false;  // a save dialog, else an open dialog for one existing file
  std::string title;
  std::string defaultPath;
  std::vector<FileFilter> filters;
};

// Shows the dialog and calls `done` once with the chosen path, or nothing when cancelled.
using FileChooser =
    std::function<void(const FileDialogRequest&, std::function<void(std::optional<std::string>)> done)>;

// The dialog plug-in over a given chooser (tests; the default factory picks the real one).
std::unique_ptr<Plugin> makeDialogPlugin(FileChooser chooser);

// Test hook (test build only): the answer a dialog gives without showing itself, from the environment
// variable NOTEWARDEN_DIALOG_ANSWER; empty or missing means cancelled.
std::optional<std::string> dialogAnswerFromEnvironment();

// "Name (*.a *.b)" lines for a file dialog, one per filter, separated by ";;".
std::string qtFilterText(const std::vector<FileFilter>& filters);

}  // namespace nw::plugins
