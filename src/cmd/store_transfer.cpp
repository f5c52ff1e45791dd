/*
 * Implements store transfer, which hands the active dev store to a client's email after an
 * optional confirmation. The reader copies --email and --yes into the options. The run resolves
 * the active store, checks the email, and asks before acting when asksBeforeDamage requires it. It
 * then sends the transfer and prints the status and message the API returns.
 */
#include <ostream>

#include "api/client.h"
#include "cmd/commands.h"
#include "cmd/helpers.h"
#include "support/quote.h"

namespace quorva::cmd {

namespace {

struct StoreTransferOptions {
  std::string email;
  bool yes = false;
};

StoreTransferOptions readStoreTransferOptions(const cli::Invocation& invocation) {
  return {invocation.flagText("email"), invocation.flagBool("yes")};
}

Result<> storeTransferRun(Context& ctx, const StoreTransferOptions& opts, const Session& session) {
  // activeStoreID's error is passed on unchanged.
  auto store = activeStoreID(session);
  if (!store) return std::unexpected(store.error());
  const std::string& email = opts.email;
  // An empty email is rejected before any request or question.
  if (email.empty()) return fail("--email is required");
  if (asksBeforeDamage(ctx, opts.yes)) {
    auto found = session.client.GetStore(*store);
    if (!found) return std::unexpected(found.error());
    // A refusal returns here, so no transfer request is sent.
    if (auto asked = confirmDamage(ctx, "Transfer " + support::terminalText(found->Store.Name) + " to " +
                                            support::terminalText(email) + "?");
        !asked)
      return asked;
  }

  auto transfer = session.client.TransferStore(*store, email);
  // A failed request keeps the client's error, prefixed with the step that failed.
  if (!transfer) return wrap("initiate transfer", transfer.error());
  ctx.out << "\n"
          << "  ✓ Transfer initiated\n"
          << "  Client:  " << email << "\n"
          << "  Status:  " << transfer->Transfer.Status << "\n"
          << "  Message: " << transfer->Message << "\n"
          << "\n";
  return {};
}

}  // namespace

CommandPtr newStoreTransferCommand(Context& ctx) {
  auto c = std::make_unique<cli::Command>("transfer", "Transfer dev store to a client");
  c->longHelp =
      "Initiates a store transfer to a merchant. The client receives an email\n"
      "invitation to accept the transfer and complete their account setup.\n"
      "\n"
      "After acceptance, the dev store becomes a live merchant store.";
  c->flags = {{"email", 0, cli::FlagType::text, "", "Client's email address (required)", true}, yesFlag()};
  setGatedBody(*c, ctx, readStoreTransferOptions, storeTransferRun);
  return c;
}

}  // namespace quorva::cmd
