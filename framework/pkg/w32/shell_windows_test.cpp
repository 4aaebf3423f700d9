#include "framework/pkg/w32/shell_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

// Each case runs on a thread of its own, so its COM state starts clean and is checked afterwards.
template <class F>
void onFreshThread(F work) {
  std::thread thread(work);
  thread.join();
}

TEST(TaskbarList, CreatesUsesAndReleasesTheObjectAndItsComSetUp) {
  onFreshThread([] {
    auto list = NewTaskbarList3();
    ASSERT_TRUE(list) << list.error().Text();
    // Exactly the one reference the owner holds.
    list->get()->AddRef();
    EXPECT_EQ(list->get()->Release(), 1u);
    EXPECT_TRUE(list->SetOverlayIcon(GetDesktopWindow(), nullptr, "no overlay"));

    list->Release();
    EXPECT_EQ(list->get(), nullptr);
    list->Release();  // a second release does nothing

    // The apartment this call made is gone: another model can be chosen now.
    const HRESULT again = CoInitializeEx(COINIT_MULTITHREADED);
    EXPECT_EQ(again, S_OK);
    if (SUCCEEDED(again)) CoUninitialize();
  });
}

TEST(TaskbarList, ADifferentThreadModelIsRefusedAndLeftAsItWas) {
  onFreshThread([] {
    ASSERT_EQ(CoInitializeEx(COINIT_MULTITHREADED), S_OK);
    auto list = NewTaskbarList3();
    ASSERT_FALSE(list);
    EXPECT_EQ(AsSystemError(list.error())->Code(), static_cast<std::uint32_t>(RPC_E_CHANGED_MODE));
    // Still initialised multithreaded: the failed call did not end the caller's COM set-up.
    const HRESULT still = CoInitializeEx(COINIT_MULTITHREADED);
    EXPECT_EQ(still, S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

TEST(TaskbarList, MovingKeepsOneOwner) {
  onFreshThread([] {
    auto list = NewTaskbarList3();
    ASSERT_TRUE(list);
    ITaskbarList3* object = list->get();
    TaskbarList3 moved = std::move(*list);
    EXPECT_EQ(list->get(), nullptr);
    EXPECT_EQ(moved.get(), object);
  });
}

}  // namespace
}  // namespace fenro::w32
