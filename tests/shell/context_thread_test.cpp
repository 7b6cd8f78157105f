// The configuration is built on a thread of its own with an 8 MiB stack, joined at once.

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>

#include "config/frontend_assets.h"
#include "shell/startup.h"

namespace {

using kalvo_lib::shell::ContextOutcome;

TEST(ContextThread, BuildsOnAnotherThreadWithAnEightMebibyteStack) {
  // These locals are written on the builder's thread and read here without a lock; that holds
  // because the call returns after the thread has been joined.
  DWORD builder_thread = 0;
  ULONG_PTR low = 0, high = 0;
  kalvo_lib::shell::ContextOutcome out = kalvo_lib::shell::context_creation_thread(
      kalvo_lib::config::FRONTEND_ASSETS, [&](kfw::EmbeddedAssets assets) {
        builder_thread = ::GetCurrentThreadId();
        ::GetCurrentThreadStackLimits(&low, &high);
        kfw::AppContext ctx;
        ctx.config.identifier = "built";
        ctx.assets = std::make_unique<kfw::EmbeddedAssets>(assets);
        return ctx;
      });
  ASSERT_EQ(out.kind, ContextOutcome::Kind::built);
  EXPECT_EQ(out.context->config.identifier, "built");
  EXPECT_NE(builder_thread, ::GetCurrentThreadId());
  // The two limits bound the stack's reserved address range, so their difference is the
  // reservation and not the memory in use. At least 8388608 bytes are asked for, because the
  // system may round a reservation up.
  EXPECT_GE(high - low, 8u * 1024u * 1024u);
}

TEST(ContextThread, ABuilderThatFailsIsReportedAsSuch) {
  kalvo_lib::shell::ContextOutcome out = kalvo_lib::shell::context_creation_thread(
      kalvo_lib::config::FRONTEND_ASSETS, [](kfw::EmbeddedAssets) -> kfw::AppContext {
        // An exception that left the thread's own function would end the process, so it has to
        // become an outcome there, with no context.
        throw std::runtime_error("unparsable constant");
      });
  EXPECT_EQ(out.kind, ContextOutcome::Kind::builder_failed);
  EXPECT_FALSE(out.context);
}

}  // namespace
