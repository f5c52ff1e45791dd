#include "cmd/commands.h"
#include "cmd/helpers.h"

namespace quorva::cmd {

CommandPtr newStoreTransferCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("transfer", "Transfer dev store to a client");
  c->longHelp =
      "Initiates a store transfer to a merchant. The client receives an email\n"
      "invitation to accept the transfer and complete their account setup.\n"
      "\n"
      "After acceptance, the dev store becomes a live merchant store.";
  c->flags = {{"email", 0, cli::FlagType::text, "", "Client's email address (required)", true}};
  c->body = requireAuth(ctx, [](const cli::Invocation&, config::Config&, api::Client&) -> Result<> {
    return notImplemented("store transfer");
  });
  return c;
}

}  // namespace quorva::cmd
