#pragma once
// One factory per command; each command group's file defines its own.
// The root assembles them in registration order.

#include <memory>
#include <vector>

#include "cli/command.h"
#include "cmd/context.h"

namespace quorva::cmd {

using CommandPtr = std::unique_ptr<cli::Command>;

CommandPtr newRootCommand(Context& ctx);  // root.cpp
std::vector<cli::HelpTopic> helpTopics();  // help_topics.cpp
// root.cpp: the tree the program runs, its version set; what --help, the
// manual pages and completion all describe.
CommandPtr newProgramTree(Context& ctx);

// auth.cpp
CommandPtr newAuthLoginCommand(Context& ctx);
CommandPtr newAuthLogoutCommand(Context& ctx);
CommandPtr newAuthWhoamiCommand(Context& ctx);

// store.cpp
CommandPtr newStoreListCommand(Context& ctx);
CommandPtr newStoreCreateCommand(Context& ctx);
CommandPtr newStoreUseCommand(Context& ctx);
CommandPtr newStoreOpenCommand(Context& ctx);
CommandPtr newStoreResetCommand(Context& ctx);
// store_transfer.cpp
CommandPtr newStoreTransferCommand(Context& ctx);

// theme_scaffold.cpp
CommandPtr newThemeInitCommand(Context& ctx);
// theme.cpp
CommandPtr newThemePushCommand(Context& ctx);
CommandPtr newThemePullCommand(Context& ctx);
CommandPtr newThemeFilesCommand(Context& ctx);
// theme_check.cpp
CommandPtr newThemeCheckCommand(Context& ctx);
// theme_dev.cpp
CommandPtr newThemeDevCommand(Context& ctx);
// theme_manage.cpp
CommandPtr newThemeListCommand(Context& ctx);
CommandPtr newThemeInfoCommand(Context& ctx);
CommandPtr newThemePublishCommand(Context& ctx);
CommandPtr newThemeDuplicateCommand(Context& ctx);
CommandPtr newThemeDeleteCommand(Context& ctx);
CommandPtr newThemeRenameCommand(Context& ctx);
// theme_share.cpp
CommandPtr newThemeOpenCommand(Context& ctx);
CommandPtr newThemeShareCommand(Context& ctx);
// theme_package.cpp
CommandPtr newThemePackageCommand(Context& ctx);

// app.cpp
CommandPtr newAppInitCommand(Context& ctx);
CommandPtr newAppLinkCommand(Context& ctx);
CommandPtr newAppDeployCommand(Context& ctx);
CommandPtr newAppInfoCommand(Context& ctx);

// root.cpp: runs the tree over the context's arguments and returns the exit status.
int Execute(Context& ctx, const std::vector<std::string>& args);

// The program as its entry point runs it: answers help and version before the
// standard streams are built (see StandardStreams), then runs the command.
int Main(const std::vector<std::string>& args);

}  // namespace quorva::cmd
