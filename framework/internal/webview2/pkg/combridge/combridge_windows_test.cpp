/*
 * Exercises the bridge that lets C++ objects be called through COM method tables: registration,
 * wrapping, reference counts, interface queries and the panics for misuse. Each test first calls
 * registerOnce, wraps an implementation with New or New2, takes the raw pointer from Ref and calls
 * through its method table as native code would. The registered tables outlive a test and are
 * shared by the process, so a name one test expects to be absent must not be registered by
 * another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/internal/webview2/pkg/combridge/combridge.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::combridge {
namespace {

// An interface with one method of its own, and a second one deriving from it.
struct completion {
  // lookupVTable finds a table by this name, and error and panic texts quote it.
  static constexpr const char* kComName = "combridge_test/completion";
  int calls = 0;
};
// No attempt to register this type succeeds, so wrapping it with New shows the missing-table panic
// although its base is registered.
struct laterCompletion : completion {
  static constexpr const char* kComName = "combridge_test/laterCompletion";
};
struct unregistered {
  static constexpr const char* kComName = "combridge_test/unregistered";
};
// Registered under a parent that never is.
struct orphan : unregistered {
  static constexpr const char* kComName = "combridge_test/orphan";
};
// Unrelated to completion, so it serves as the second interface of one object and as a type that
// fails the must-implement check.
struct other {
  static constexpr const char* kComName = "combridge_test/other";
};

// Native code passes nothing but the COM pointer; Resolve maps it back to the implementation. For
// a pointer the bridge no longer knows it gives null, and the call then counts nothing.
HRESULT STDMETHODCALLTYPE completionInvoke(void* self, HRESULT) {
  if (auto impl = Resolve<completion>(self)) ++impl->calls;
  return S_OK;
}

using invokeFn = HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT);

// A COM pointer points at a header whose first word is the address of the method table, so a
// single dereference reaches it.
const IUnknownVtbl* vtblOf(void* com) {
  return *static_cast<const IUnknownVtbl* const*>(com);
}

// The function-local static runs the registrations at the first call in the process, so the tests
// can run in any order or alone.
void registerOnce() {
  static bool done = [] {
    // Registered in lower case: queries in any case find it.
    EXPECT_TRUE((RegisterVTable<completion, IUnknown>(
        "{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}", {reinterpret_cast<void*>(&completionInvoke)})));
    // With no entries of its own, the table consists of IUnknown's three.
    EXPECT_TRUE((RegisterVTable<other, IUnknown>("{2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5}", {})));
    return true;
  }();
  (void)done;
}

// The registered string again, field by field: three integers, then the last two groups as eight
// single bytes in order.
constexpr GUID kCompletionIID = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
constexpr GUID kOtherIID = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// The IID COM itself gives to IUnknown, which an object must answer whatever else it implements.
constexpr GUID kUnknownIID = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Belongs to no table registered here, so a query for it must fail.
constexpr GUID kMissingIID = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(ComBridge, CountsReferencesAndFreesTheHeadersAtZero) {
  registerOnce();
  auto impl = std::make_shared<completion>();
  auto object = New(impl);
  void* com = object.Ref();
  // New leaves the count at the owner's one and Ref adds none, which is why this first AddRef
  // answers 2.
  EXPECT_EQ(vtblOf(com)->AddRef(com), 2u);
  EXPECT_EQ(vtblOf(com)->Release(com), 1u);

  // The method table holds IUnknown's entries, then the interface's own.
  auto invoke = reinterpret_cast<invokeFn>(reinterpret_cast<void* const*>(vtblOf(com))[3]);
  // Slots 0 to 2 are QueryInterface, AddRef and Release, so index 3 is completionInvoke.
  EXPECT_EQ(invoke(com, S_OK), S_OK);
  EXPECT_EQ(impl->calls, 1);

  vtblOf(com)->AddRef(com);  // native code's reference
  // The first Close gives up the owner's reference and takes the count from 2 to 1. The second
  // must change nothing, or the header would be gone before the Resolve below.
  object.Close();
  object.Close();
  EXPECT_EQ(Resolve<completion>(com), impl);
  EXPECT_EQ(vtblOf(com)->Release(com), 0u);
  // The pointer is dangling by now: it may be looked up, but not called through.
  EXPECT_EQ(Resolve<completion>(com), nullptr) << "the directory no longer knows the header";
}

TEST(ComBridge, QueryInterfaceAnswersTheObjectsInterfacesOnly) {
  registerOnce();
  auto object = New2(std::make_shared<completion>(), std::make_shared<other>());
  void* com = object.Ref();
  const auto* vtbl = vtblOf(com);
  // A non-null start value makes it visible that a failed query clears the out pointer.
  void* out = reinterpret_cast<void*>(1);

  EXPECT_EQ(vtbl->QueryInterface(com, nullptr, &out), E_INVALIDARG);
  // Refused although the object has this interface, because there is nowhere to store the answer.
  EXPECT_EQ(vtbl->QueryInterface(com, &kUnknownIID, nullptr), E_INVALIDARG);
  EXPECT_EQ(vtbl->QueryInterface(com, &kMissingIID, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  void* unknownFromFirst = nullptr;
  void* second = nullptr;
  void* unknownFromSecond = nullptr;
  // COM's identity rule: asking for IUnknown through either interface must give one and the same
  // pointer, because callers compare these to learn whether two pointers are one object.
  ASSERT_EQ(vtbl->QueryInterface(com, &kUnknownIID, &unknownFromFirst), S_OK);
  ASSERT_EQ(vtbl->QueryInterface(com, &kOtherIID, &second), S_OK);
  ASSERT_EQ(vtblOf(second)->QueryInterface(second, &kUnknownIID, &unknownFromSecond), S_OK);
  EXPECT_EQ(unknownFromFirst, unknownFromSecond);
  // Each of the two interfaces has a header of its own, while the count checked below is common to
  // both.
  EXPECT_NE(second, com);
  void* first = nullptr;
  ASSERT_EQ(vtblOf(second)->QueryInterface(second, &kCompletionIID, &first), S_OK);
  EXPECT_EQ(first, com);
  // Four successful queries added four references to the owner's one.
  EXPECT_EQ(vtbl->AddRef(com), 6u);
  // The AddRef above raised the count to 6, so five releases leave the one reference that `object`
  // gives up itself.
  for (int i = 0; i < 5; ++i) vtbl->Release(com);
}

// A parent and a child registered on it, for registering the parent again.
struct reParent {
  static constexpr const char* kComName = "combridge_test/reParent";
};
struct reChild : reParent {
  static constexpr const char* kComName = "combridge_test/reChild";
};

HRESULT STDMETHODCALLTYPE reParentFirst(void*) {
  return S_OK;
}
// Answers differently from reParentFirst, so a call shows which of the two a table holds.
HRESULT STDMETHODCALLTYPE reParentSecond(void*) {
  return S_FALSE;
}
HRESULT STDMETHODCALLTYPE reChildOwn(void*) {
  return S_OK;
}

constexpr std::string_view kReParentIID = "{8b5f6a30-1c2d-4e5f-9a0b-1c2d3e4f5a6b}";
constexpr GUID kReParentGUID = {
    0x8b5f6a30, 0x1c2d, 0x4e5f, {0x9a, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f, 0x5a, 0x6b}};

// Registers reParent five more times with small variations. A child's table keeps a pointer to its
// parent's, so the first record must stay at its address with its contents unchanged.
TEST(ComBridge, ASecondRegistrationNeverReplacesTheRecordChildrenStandOn) {
  registerOnce();
  ASSERT_TRUE((
      RegisterVTable<reParent, IUnknown>(kReParentIID, {reinterpret_cast<void*>(&reParentFirst)})));
  ASSERT_TRUE((RegisterVTable<reChild, reParent>("{8b5f6a31-1c2d-4e5f-9a0b-1c2d3e4f5a6b}",
                                                 {reinterpret_cast<void*>(&reChildOwn)})));
  const vTable* parent = lookupVTable(reParent::kComName);
  const vTable* child = lookupVTable(reChild::kComName);
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->Parent, parent);
  // A copy, so that a change made to the record in place would show up as a difference.
  const std::vector<void*> parentProcs = parent->ComProcs;

  struct Case {
    const char* what;
    std::string_view iid;
    std::vector<void*> procs;
    bool accepted;
  };
  // Accepted is what equals the first registration, with the IID's letter case ignored. A replaced
  // entry, an additional entry or an IID differing in one digit is refused.
  const Case cases[] = {
      {"the same again", kReParentIID, {reinterpret_cast<void*>(&reParentFirst)}, true},
      {"the same IID in upper case",
       "{8B5F6A30-1C2D-4E5F-9A0B-1C2D3E4F5A6B}",
       {reinterpret_cast<void*>(&reParentFirst)},
       true},
      {"other entries", kReParentIID, {reinterpret_cast<void*>(&reParentSecond)}, false},
      {"an entry more",
       kReParentIID,
       {reinterpret_cast<void*>(&reParentFirst), reinterpret_cast<void*>(&reParentSecond)},
       false},
      {"another IID",
       "{8b5f6a3f-1c2d-4e5f-9a0b-1c2d3e4f5a6b}",
       {reinterpret_cast<void*>(&reParentFirst)},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto again = RegisterVTable<reParent, IUnknown>(c.iid, c.procs);
    EXPECT_EQ(again.has_value(), c.accepted);
    if (!again) {
      // A conflict comes back as an error value, unlike the misuse in ProgrammingErrorsPanic.
      EXPECT_TRUE(errs::Is(again.error(), ErrAlreadyRegistered()));
      EXPECT_EQ(again.error().Text(),
                "RegisterVTable 'combridge_test/reParent': already registered differently");
    }
    // The first record is still the one, whole, and the child still stands on it.
    EXPECT_EQ(lookupVTable(reParent::kComName), parent);
    EXPECT_EQ(parent->Name, reParent::kComName);
    EXPECT_EQ(parent->ComProcs, parentProcs);
    EXPECT_EQ(child->Parent, parent);
  }

  // A child object still answers its parent's IID with the first record's entries.
  auto object = New(std::make_shared<reChild>());
  void* com = object.Ref();
  void* asParent = nullptr;
  ASSERT_EQ(vtblOf(com)->QueryInterface(com, &kReParentGUID, &asParent), S_OK);
  EXPECT_EQ(asParent, com);
  using ownFn = HRESULT(STDMETHODCALLTYPE*)(void*);
  // Slot 3 of the child's table is the parent's entry: S_OK means reParentFirst, where
  // reParentSecond would give S_FALSE.
  EXPECT_EQ(reinterpret_cast<ownFn>(reinterpret_cast<void* const*>(vtblOf(com))[3])(com), S_OK);
  // Gives back the reference the query added; the owner's remains with `object`.
  vtblOf(com)->Release(com);
}

TEST(ComBridge, ProgrammingErrorsPanic) {
  registerOnce();
  struct Case {
    // A plain function pointer, so the lambdas below cannot capture and each builds what it needs.
    void (*act)();
    std::string want;
  };
  const Case cases[] = {
      {[] {
         (void)RegisterVTable<laterCompletion, laterCompletion>(
             "{00000000-0000-0000-0000-000000000001}", {});
       },
       "RegisterVTable 'combridge_test/laterCompletion': T and TParent can't be the same type"},
      {[] {
         (void)RegisterVTable<orphan, unregistered>("{00000000-0000-0000-0000-000000000001}", {});
       },
       "RegisterVTable 'combridge_test/orphan': Parent VTable "
       "'combridge_test/unregistered' not registered"},
      {[] {
         (void)RegisterVTable<IUnknown, IUnknown>("{00000000-0000-0000-0000-000000000001}", {});
       },
       "RegisterVTable 'combridge/IUnknown' IUnknown can't be registered"},
      {[] {
         (void)RegisterVTable<other, completion>("{00000000-0000-0000-0000-000000000001}", {});
       },
       "RegisterVTable 'combridge_test/other': 'combridge_test/other' must implement "
       "'combridge_test/completion'"},
      {[] {
         (void)RegisterVTable<IUnknown, completion>("{00000000-0000-0000-0000-000000000001}", {});
       },
       "RegisterVTable 'combridge/IUnknown': 'combridge/IUnknown' must implement "
       "'combridge_test/completion'"},
      {[] {
         (void)RegisterVTable<laterCompletion, completion>("{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14g}",
                                                           {});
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
    // Stays empty when the action returns without a panic, which makes the comparison below fail.
    std::string got;
    try {
      c.act();
    } catch (const panics::PanicError& panic) {
      got = panic.error().Text();
    }
    // Compares the beginning alone, since the invalid-guid text goes on with a detail after its
    // colon.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want);
  }
}

TEST(ComBridge, ADiscardedOwnerGivesUpItsReferenceOnATaskOfItsOwn) {
  registerOnce();
  // The implementation goes with the object's last holder, which is the releasing task.
  auto freed = std::make_shared<std::promise<std::thread::id>>();
  auto freedOn = freed->get_future();
  void* com = nullptr;
  {
    // The promise is held through a shared_ptr because a deleter must be copyable, and so that it
    // still lives when another thread runs the deleter.
    auto object = New(std::shared_ptr<completion>(new completion, [freed](completion* impl) {
      delete impl;
      // Set after the delete, so a ready future means that the implementation is gone.
      freed->set_value(std::this_thread::get_id());
    }));
    com = object.Ref();
    // The pointer Resolve returns dies with this statement and does not hold the implementation
    // beyond the block.
    ASSERT_NE(Resolve<completion>(com), nullptr);
  }
  // The bounded wait turns a release that never happens into a failure instead of a hang in get().
  ASSERT_EQ(freedOn.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(freedOn.get(), std::this_thread::get_id()) << "released in the discarding context";
  // The future becomes ready inside the deleter, so this needs the header to leave the directory
  // before the implementation is destroyed.
  EXPECT_EQ(Resolve<completion>(com), nullptr) << "the directory no longer knows the header";
}

TEST(ComBridge, IUnknownImplCallsTheForeignObject) {
  registerOnce();
  auto object = New2(std::make_shared<completion>(), std::make_shared<other>());
  void* com = object.Ref();
  // The wrapper type is laid over the COM pointer itself, so its members go through the object's
  // method table.
  auto* foreign = static_cast<IUnknownImpl*>(com);
  EXPECT_EQ(foreign->AddRef(), 2u);
  EXPECT_EQ(foreign->Release(), 1u);

  struct Case {
    const char* what;
    const GUID* iid;
    // Unsigned, while HRESULT is signed: E_NOINTERFACE is compared as 0x80004002.
    std::uint32_t code;
  };
  const Case failures[] = {
      {"a missing interface", &kMissingIID, static_cast<std::uint32_t>(E_NOINTERFACE)},
      {"no IID", nullptr, static_cast<std::uint32_t>(E_INVALIDARG)},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.what);
    void* out = reinterpret_cast<void*>(1);
    auto got = foreign->QueryInterface(c.iid, &out);
    ASSERT_FALSE(got);
    // The HRESULT must survive unchanged inside the error, for callers that branch on it.
    const auto* sys = w32::AsSystemError(got.error());
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->Code(), c.code);
  }

  void* second = nullptr;
  ASSERT_TRUE(foreign->QueryInterface(&kOtherIID, &second));
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, com);
  // The failed queries added no reference and the successful one made it 2, so releasing through
  // the second interface leaves 1.
  EXPECT_EQ(static_cast<IUnknownImpl*>(second)->Release(), 1u);
}

}  // namespace
}  // namespace fenro::internal::webview2::combridge
