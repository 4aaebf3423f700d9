/*
 * Checks that OLE-style calls on a wrapped drop target arrive at its implementation unchanged. A
 * recording implementation notes its arguments and answers a distinct result for most operations,
 * while the test calls through the system's own IDropTarget declaration, so a wrong slot order or
 * point layout shows up. The registration made at start-up and the answer for an unknown pointer
 * are checked separately.
 */
#include "framework/internal/webview2/pkg/droptarget/droptarget_windows.hpp"

#include <gtest/gtest.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/combridge/combridge.hpp"

namespace fenro::internal::webview2::droptarget {
namespace {

using w32::IDataObject;
using w32::POINT;

// Records each call with its arguments and answers a result of its own per operation.
class recordingTarget final : public iDropTarget {
 public:
  // Operations without a given argument keep its default, which the expected table relies on.
  struct call {
    std::string name;
    IDataObject* data = nullptr;
    std::uint32_t keyState = 0;
    POINT point;
    DWORD* effect = nullptr;
  };

  std::uintptr_t DragEnter(IDataObject* data, std::uint32_t keyState, POINT point,
                           DWORD* effect) override {
    calls.push_back({"DragEnter", data, keyState, point, effect});
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  std::uintptr_t DragLeave() override {
    calls.push_back({"DragLeave", nullptr, 0, {}, nullptr});
    return S_FALSE;
  }
  std::uintptr_t DragOver(std::uint32_t keyState, POINT point, DWORD* effect) override {
    calls.push_back({"DragOver", nullptr, keyState, point, effect});
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  std::uintptr_t Drop(IDataObject* data, std::uint32_t keyState, POINT point,
                      DWORD* effect) override {
    calls.push_back({"Drop", data, keyState, point, effect});
    // Converted to 32 bits first: going straight to a 64-bit std::uintptr_t would extend the sign,
    // whereas this keeps 0x80004005.
    return static_cast<std::uint32_t>(E_FAIL);
  }

  std::vector<call> calls;
};

TEST(DropTarget, IsRegisteredWithTheBridgeAtStartUp) {
  const Result<>& registered = DropTargetRegistration();
  EXPECT_TRUE(registered) << registered.error().Text();
  const combridge::vTable* table = combridge::lookupVTable(iDropTarget::kComName);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ComGUID, kIDropTargetIID);
  // The complete table in slot order: IUnknown's three entries come first, so DragEnter stands in
  // slot 3 and Drop in slot 6.
  const std::vector<void*> expected = {
      reinterpret_cast<void*>(&combridge::iUnknownQueryInterface),
      reinterpret_cast<void*>(&combridge::iUnknownAddRef),
      reinterpret_cast<void*>(&combridge::iUnknownRelease),
      reinterpret_cast<void*>(&_iDropTargetDragEnter),
      reinterpret_cast<void*>(&_iDropTargetDragOver),
      reinterpret_cast<void*>(&_iDropTargetDragLeave),
      reinterpret_cast<void*>(&_iDropTargetDrop),
  };
  EXPECT_EQ(table->ComProcs, expected);
}

TEST(DropTarget, SystemCallsReachTheImplementationWithThePointUnpacked) {
  auto target = std::make_shared<recordingTarget>();
  auto object = combridge::New<iDropTarget>(target);

  // Called the way OLE calls it: through the published interface, the point passed by value.
  ::IUnknown* unknown = static_cast<::IUnknown*>(object.Ref());
  ::IDropTarget* drop = nullptr;
  // The query adds a reference, which the Release at the end of the test gives back.
  ASSERT_EQ(unknown->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&drop)), S_OK);
  // A made-up address that nothing dereferences; it is only recorded and compared.
  auto* data = reinterpret_cast<::IDataObject*>(0x1000);
  DWORD effect = 0;
  EXPECT_EQ(drop->DragEnter(data, MK_LBUTTON, POINTL{-5, 300}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // Set to something DragOver does not write, so the check after the call proves that it wrote.
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(drop->DragOver(MK_RBUTTON, POINTL{1920, -1}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(drop->DragLeave(), S_FALSE);
  // The extreme coordinates show that neither half of the packed point spills into the other or
  // loses its sign.
  EXPECT_EQ(drop->Drop(data, MK_SHIFT, POINTL{INT32_MIN, INT32_MAX}, &effect), E_FAIL);

  // The framework declares an IDataObject type of its own, so the same address has to be cast for
  // the comparison.
  const auto* ours = reinterpret_cast<IDataObject*>(data);
  // Must stop the test on a mismatch, because the loop below uses the same index for `expected`,
  // which has four rows.
  ASSERT_EQ(target->calls.size(), 4u);
  struct {
    const char* name;
    const IDataObject* data;
    std::uint32_t keyState;
    POINT point;
  } expected[] = {
      {"DragEnter", ours, MK_LBUTTON, {-5, 300}},
      {"DragOver", nullptr, MK_RBUTTON, {1920, -1}},
      {"DragLeave", nullptr, 0, {0, 0}},
      {"Drop", ours, MK_SHIFT, {INT32_MIN, INT32_MAX}},
  };
  for (std::size_t i = 0; i < target->calls.size(); ++i) {
    const auto& got = target->calls[i];
    EXPECT_EQ(got.name, expected[i].name);
    EXPECT_EQ(got.data, expected[i].data) << got.name;
    EXPECT_EQ(got.keyState, expected[i].keyState) << got.name;
    EXPECT_EQ(got.point, expected[i].point) << got.name;
    // DragLeave has no effect argument, and its record holds null.
    if (got.name != "DragLeave") {
      EXPECT_EQ(got.effect, &effect) << got.name;
    }
  }

  // One reference is left, the owner's, which Close then gives up.
  EXPECT_EQ(drop->Release(), 1u);
  object.Close();
}

TEST(DropTarget, APointerWithoutATargetIsUnexpected) {
  // Zeroed memory that was never wrapped as an object: Resolve finds no target for it, so the
  // entries answer their initial E_UNEXPECTED.
  alignas(void*) char notAHeader[8] = {};
  DWORD effect = 0;
  EXPECT_EQ(_iDropTargetDragEnter(notAHeader, nullptr, 0, 0, &effect), E_UNEXPECTED);
  EXPECT_EQ(_iDropTargetDragLeave(notAHeader), E_UNEXPECTED);
}

}  // namespace
}  // namespace fenro::internal::webview2::droptarget
