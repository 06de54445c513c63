// Factories of the host's plug-ins, registered by start-up in this order:
// log, sql, opener, http, fs, dialog; later (by the set-up hook) updater, process.
#pragma once

#include <memory>

#include "framework/plugin.h"

namespace nw::plugins {

std::unique_ptr<Plugin> makeSqlPlugin();
std::unique_ptr<Plugin> makeOpenerPlugin();
std::unique_ptr<Plugin> makeHttpPlugin();
std::unique_ptr<Plugin> makeFsPlugin();
std::unique_ptr<Plugin> makeDialogPlugin();
std::unique_ptr<Plugin> makeUpdaterPlugin();
std::unique_ptr<Plugin> makeProcessPlugin();

}  // namespace nw::plugins
