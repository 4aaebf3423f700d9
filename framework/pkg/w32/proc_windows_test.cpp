/*
 * Checks how a Proc turns a library and a procedure name into a callable address. Find gives the
 * address or an error naming what is missing, Exists reduces that to a bool, and the call operator
 * uses the address or panics. The cases run against real system libraries and compare with what
 * Windows itself returns.
 */
#include "framework/pkg/w32/proc_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

using ::testing::HasSubstr;

TEST(ProcedureTable, BindsRealProceduresOnceForEveryThread) {
  auto found = procGetCurrentThreadId.Find();
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(reinterpret_cast<void*>(*found),
            reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentThreadId")));
  EXPECT_EQ(procGetCurrentThreadId(), GetCurrentThreadId());

  // A fresh procedure resolved by many threads at once ends with one address for all.
  Library user32(L"user32.dll");
  Proc<decltype(::GetSystemMetrics)> metrics(user32, "GetSystemMetrics");
  // One slot for each thread, written without a lock. The vector keeps its size while the threads
  // run, so the captured references stay valid.
  std::vector<void*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&metrics, &slot] {
      auto address = metrics.Find();
      slot = address ? reinterpret_cast<void*>(*address) : nullptr;
    });
  }
  for (auto& thread : threads) thread.join();
  for (void* address : seen) {
    // Checked apart from equality, since eight failed lookups would all be null and compare equal.
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(address, seen.front());
  }
}

TEST(ProcedureTable, AMissingProcedureIsAnAnswerOrAPanic) {
  Library user32(L"user32.dll");
  Proc<int WINAPI()> missing(user32, "FenroNoSuchProcedure");
  EXPECT_FALSE(missing.Exists());
  auto found = missing.Find();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error().Text(),
              HasSubstr("procedure FenroNoSuchProcedure not found in user32.dll"));
  const SystemError* code = AsSystemError(found.error());
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->Code(), static_cast<std::uint32_t>(ERROR_PROC_NOT_FOUND));

  try {
    missing();
    ADD_FAILURE() << "calling a missing procedure must panic";
  } catch (const panics::PanicError& panic) {
    EXPECT_THAT(panic.error().Text(), HasSubstr("FenroNoSuchProcedure not found in user32.dll"));
  }
}

TEST(ProcedureTable, AMissingLibraryIsNamed) {
  // Constructing the Library reports nothing even for a name that does not exist; the failure
  // appears at Find.
  Library nowhere(L"fenro-no-such-library.dll");
  Proc<int WINAPI()> proc(nowhere, "Anything");
  auto found = proc.Find();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error().Text(), HasSubstr("cannot load fenro-no-such-library.dll"));
  EXPECT_EQ(AsSystemError(found.error())->Code(), static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND));
}

TEST(ProcedureTable, ClearsTheLastErrorBeforeEachCall) {
  // Plants a stale code. If it survived the call, a caller reading the last error afterwards would
  // take it for this call's own.
  SetLastError(ERROR_ACCESS_DENIED);
  // GetCurrentThreadId never sets an error, so whatever is left came from before the call.
  (void)procGetCurrentThreadId();
  EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
}  // namespace fenro::w32
