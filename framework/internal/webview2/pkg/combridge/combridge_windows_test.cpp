#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/panics/panics.hpp"
#include "framework/internal/webview2/pkg/combridge/combridge.hpp"

namespace fenro::internal::webview2::combridge {
namespace {

// An interface with one method of its own, and a second one deriving from it.
struct completion {
  static constexpr const char* kComName = "combridge_test/completion";
  int calls = 0;
};
struct laterCompletion {
  static constexpr const char* kComName = "combridge_test/laterCompletion";
};
struct unregistered {
  static constexpr const char* kComName = "combridge_test/unregistered";
};
struct other {
  static constexpr const char* kComName = "combridge_test/other";
};

HRESULT STDMETHODCALLTYPE completionInvoke(void* self, HRESULT) {
  if (auto impl = Resolve<completion>(self)) ++impl->calls;
  return S_OK;
}

using invokeFn = HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT);

const IUnknownVtbl* vtblOf(void* com) {
  return *static_cast<const IUnknownVtbl* const*>(com);
}

void registerOnce() {
  static bool done = [] {
    // Registered in lower case: queries in any case find it.
    RegisterVTable<completion, IUnknown>("{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}",
                                         {reinterpret_cast<void*>(&completionInvoke)});
    RegisterVTable<other, IUnknown>("{2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}", {});
    return true;
  }();
  (void)done;
}

constexpr GUID kCompletionIID = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr GUID kOtherIID = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
constexpr GUID kUnknownIID = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kMissingIID = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(ComBridge, CountsReferencesAndFreesTheHeadersAtZero) {
  registerOnce();
  auto impl = std::make_shared<completion>();
  auto object = New(impl);
  void* com = object.Ref();
  EXPECT_EQ(vtblOf(com)->AddRef(com), 2u);
  EXPECT_EQ(vtblOf(com)->Release(com), 1u);

  // The method table holds IUnknown's entries, then the interface's own.
  auto invoke = reinterpret_cast<invokeFn>(reinterpret_cast<void* const*>(vtblOf(com))[3]);
  EXPECT_EQ(invoke(com, S_OK), S_OK);
  EXPECT_EQ(impl->calls, 1);

  vtblOf(com)->AddRef(com);  // native code's reference
  object.Close();
  object.Close();
  EXPECT_EQ(Resolve<completion>(com), impl);
  EXPECT_EQ(vtblOf(com)->Release(com), 0u);
  EXPECT_EQ(Resolve<completion>(com), nullptr) << "the directory no longer knows the header";
}

TEST(ComBridge, QueryInterfaceAnswersTheObjectsInterfacesOnly) {
  registerOnce();
  auto object = New2(std::make_shared<completion>(), std::make_shared<other>());
  void* com = object.Ref();
  const auto* vtbl = vtblOf(com);
  void* out = reinterpret_cast<void*>(1);

  EXPECT_EQ(vtbl->QueryInterface(com, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(vtbl->QueryInterface(com, &kUnknownIID, nullptr), E_INVALIDARG);
  EXPECT_EQ(vtbl->QueryInterface(com, &kMissingIID, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  void* unknownFromFirst = nullptr;
  void* second = nullptr;
  void* unknownFromSecond = nullptr;
  ASSERT_EQ(vtbl->QueryInterface(com, &kUnknownIID, &unknownFromFirst), S_OK);
  ASSERT_EQ(vtbl->QueryInterface(com, &kOtherIID, &second), S_OK);
  ASSERT_EQ(vtblOf(second)->QueryInterface(second, &kUnknownIID, &unknownFromSecond), S_OK);
  EXPECT_EQ(unknownFromFirst, unknownFromSecond);
  EXPECT_NE(second, com);
  void* first = nullptr;
  ASSERT_EQ(vtblOf(second)->QueryInterface(second, &kCompletionIID, &first), S_OK);
  EXPECT_EQ(first, com);
  // Four successful queries added four references to the owner's one.
  EXPECT_EQ(vtbl->AddRef(com), 6u);
  for (int i = 0; i < 5; ++i) vtbl->Release(com);
}

TEST(ComBridge, ProgrammingErrorsPanic) {
  registerOnce();
  struct Case {
    void (*act)();
    std::string want;
  };
  const Case cases[] = {
      {[] {
         RegisterVTable<laterCompletion, laterCompletion>("{00000000-0000-0000-0000-000000000001}",
                                                          {});
       },
       "RegisterVTable 'combridge_test/laterCompletion': T and TParent can't be the same type"},
      {[] {
         RegisterVTable<laterCompletion, unregistered>("{00000000-0000-0000-0000-000000000001}",
                                                       {});
       },
       "RegisterVTable 'combridge_test/laterCompletion': Parent VTable "
       "'combridge_test/unregistered' not registered"},
      {[] { RegisterVTable<IUnknown, completion>("{00000000-0000-0000-0000-000000000001}", {}); },
       "RegisterVTable 'combridge/IUnknown' IUnknown can't be registered"},
      {[] {
         RegisterVTable<laterCompletion, completion>("{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14g}", {});
       },
       "RegisterVTable 'combridge_test/laterCompletion': invalid guid: "},
      {[] { (void)New(std::make_shared<laterCompletion>()); },
       "Unable to find vTable for combridge_test/laterCompletion"},
      {[] {
         auto object = New(std::make_shared<completion>());
         object.Close();
         (void)object.Ref();
       },
       "ComObject has been released"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      c.act();
    } catch (const panics::PanicError& panic) {
      got = panic.error().Text();
    }
    EXPECT_EQ(got.substr(0, c.want.size()), c.want);
  }
}

}  // namespace
}  // namespace fenro::internal::webview2::combridge
