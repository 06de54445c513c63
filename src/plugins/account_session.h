// The account session (bearer token and e-mail) kept by the host in a file only the user
// can read, so the token never sits in the web view's storage, the database or the log.
#pragma once

#include <filesystem>

#include "framework/plugin.h"

namespace nw::plugins {

// The file, in the configuration folder.
std::filesystem::path accountSessionFile(const AppPaths& paths);

// The program's own commands "account_session_load" (the stored {token, email} or null),
// "account_session_save" ({session: {token, email}}) and "account_session_clear".
// Returns false for any other command.
bool handleAccountSessionCommand(AppHandle& app, const CommandRequest& req, const Responder& respond);

}  // namespace nw::plugins
