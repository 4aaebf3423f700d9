#include "framework/pkg/w32/apartment_windows.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

// Each case has a thread of its own, whose COM state starts clean.
template <class F>
void inThreadOfItsOwn(F work) {
  std::thread thread(work);
  thread.join();
}

// Whether the thread is in no apartment now: then it may enter the multithreaded one.
bool outsideCom() {
  const HRESULT entered = CoInitializeEx(COINIT_MULTITHREADED);
  if (SUCCEEDED(entered)) CoUninitialize();
  return entered == S_OK;
}

TEST(ComApartment, HeldUntilResetAndCountedOnceMore) {
  inThreadOfItsOwn([] {
    Result<ComApartment> apartment = InitializeApartment(COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(apartment) << apartment.error().Text();
    EXPECT_TRUE(*apartment);
    EXPECT_EQ(CoInitializeEx(COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    {
      // Entered again in the same model: the inner owner ends only its own count.
      Result<ComApartment> inner = InitializeApartment(COINIT_APARTMENTTHREADED);
      ASSERT_TRUE(inner);
    }
    EXPECT_EQ(CoInitializeEx(COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

    ComApartment moved = std::move(*apartment);
    EXPECT_FALSE(*apartment);
    apartment->reset();  // the moved-from owner ends nothing
    EXPECT_EQ(CoInitializeEx(COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_TRUE(outsideCom());
  });
}

TEST(ComApartment, TheOtherModelIsAnErrorAndLeavesTheThreadAsItWas) {
  inThreadOfItsOwn([] {
    ASSERT_EQ(CoInitializeEx(COINIT_MULTITHREADED), S_OK);
    Result<ComApartment> apartment = InitializeApartment(COINIT_APARTMENTTHREADED);
    ASSERT_FALSE(apartment);
    const SystemError* code = AsSystemError(apartment.error());
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->Code(), static_cast<std::uint32_t>(RPC_E_CHANGED_MODE));
    EXPECT_EQ(CoInitializeEx(COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_TRUE(outsideCom());
  });
}

}  // namespace
}  // namespace fenro::w32
