/*
 * Checks the C++ bindings over WebView2's COM interfaces against hand-built COM objects, so no
 * browser runtime takes part. Each fake is a struct led by a pointer to a function table; its
 * address is cast to the COM interface type and given to bind, and a binding call then lands in
 * one of the fake's static functions, which records arguments or answers with values the test
 * expects. The tests compare those records, reference counts and error codes. The fakes live on
 * the stack, so they must outlive the pointers and holders made from them. The last test has no
 * fake and reads a memory stream directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::edge {
namespace {

// The runtime's text for a reply: allocated with the COM task allocator, as the runtime does.
LPWSTR runtimeText(const std::u16string& text) {
  // The extra unit is for the terminating NUL, which c_str() supplies to the copy below. Windows
  // wchar_t is 16 bits wide, so the UTF-16 units are copied unchanged. Whoever receives the text
  // owns it and must free it with CoTaskMemFree.
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

std::uint32_t codeOf(const Error& err) {
  // An error that carries no system code maps to a marker value that none of the tests expects, so
  // a comparison fails instead of dereferencing null.
  const auto* sys = w32::AsSystemError(err);
  return sys != nullptr ? sys->Code() : 0xDEADBEEF;
}

// A webview whose slots record what they were given and answer with chosen results.
struct FakeWebView {
  // Must stay the first member: a COM caller reads the table pointer from the start of the object,
  // and of() and bound() cast between the two types without adjusting the address.
  const com::iCoreWebView2Vtbl* vtbl;
  HRESULT result = S_OK;
  std::u16string reply;  // what text getters answer
  // Makes GetSource report its result with a null text pointer, which differs from an empty reply.
  bool replyNull = false;
  int calls = 0;
  std::u16string received;
  // Starts at 1 for the test's own reference. Reaching zero frees nothing, since the fake is not
  // heap allocated.
  ULONG refs = 1;
  // Counts AddRef and Release calls alone; QueryInterface raises refs directly and leaves this
  // untouched. A balanced pair would restore refs but still show here.
  int refCalls = 0;
  HRESULT qiResult = S_OK;
  GUID asked{};

  static FakeWebView* of(com::ICoreWebView2* p) { return reinterpret_cast<FakeWebView*>(p); }
  static ULONG STDMETHODCALLTYPE AddRef(com::ICoreWebView2* p) {
    ++of(p)->refCalls;
    return ++of(p)->refs;
  }
  static ULONG STDMETHODCALLTYPE Release(com::ICoreWebView2* p) {
    ++of(p)->refCalls;
    return --of(p)->refs;
  }
  static HRESULT STDMETHODCALLTYPE QueryInterface(com::ICoreWebView2* p, const GUID* iid,
                                                  void** out) {
    // Recorded before the outcome is decided, so a test can check the identifier of a refused
    // query too.
    of(p)->asked = *iid;
    *out = SUCCEEDED(of(p)->qiResult) ? p : nullptr;
    if (*out != nullptr) ++of(p)->refs;  // the answer carries a reference
    return of(p)->qiResult;
  }
  // Serves three slots that share one signature: Navigate, NavigateToString and
  // PostWebMessageAsString.
  static HRESULT STDMETHODCALLTYPE Text(com::ICoreWebView2* p, LPCWSTR text) {
    auto* self = of(p);
    ++self->calls;
    // Copies the text, because the buffer belongs to the caller and need not outlive the call. The
    // copy ends at the first NUL, so text cut short at an embedded NUL would look complete here.
    self->received = reinterpret_cast<const char16_t*>(text);
    return self->result;
  }
  static HRESULT STDMETHODCALLTYPE GetSource(com::ICoreWebView2* p, LPWSTR* out) {
    auto* self = of(p);
    ++self->calls;
    *out = self->replyNull ? nullptr : runtimeText(self->reply);
    // S_FALSE is 1 and passes SUCCEEDED, so it has to be named beside FAILED. Freeing the text
    // here keeps the error cases from leaking, as the caller gets a null pointer; CoTaskMemFree
    // accepts null, so replyNull may be combined with a failure.
    if (FAILED(self->result) || self->result == S_FALSE) {
      CoTaskMemFree(*out);  // a failing runtime keeps nothing for the caller
      *out = nullptr;
    }
    return self->result;
  }
  // Answers 2 instead of TRUE, which is 1, so a conversion that compared with TRUE would give the
  // wrong answer. The value is written even when the result is an error.
  static HRESULT STDMETHODCALLTYPE GetBool(com::ICoreWebView2* p, BOOL* out) {
    ++of(p)->calls;
    *out = 2;
    return of(p)->result;
  }
  static HRESULT STDMETHODCALLTYPE Command(com::ICoreWebView2* p) {
    ++of(p)->calls;
    return of(p)->result;
  }

  static const com::iCoreWebView2Vtbl* table() {
    // One table, built on first use, is shared by all instances; state belongs in the fake, not
    // here. Slots left out stay null, so a test that reaches a further method must fill its slot
    // first.
    static const com::iCoreWebView2Vtbl v = [] {
      com::iCoreWebView2Vtbl t{};
      t.QueryInterface = &QueryInterface;
      t.AddRef = &AddRef;
      t.Release = &Release;
      t.GetSource = &GetSource;
      t.Navigate = &Text;
      t.NavigateToString = &Text;
      t.PostWebMessageAsString = &Text;
      t.OpenDevToolsWindow = &Command;
      t.GetContainsFullScreenElement = &GetBool;
      return t;
    }();
    return &v;
  }
  FakeWebView() : vtbl(table()) {}
  // Takes no reference, so the returned pointer is usable only while this fake exists.
  ICoreWebView2* bound() {
    return bind<ICoreWebView2>(reinterpret_cast<com::ICoreWebView2*>(this));
  }
};

TEST(WebViewBindings, TextsCrossTheBoundaryWhole) {
  FakeWebView fake;
  // Mixes UTF-8 sequences of two, three and four bytes. The last, F0 9F 98 80, becomes a surrogate
  // pair in UTF-16, so a conversion that handles one unit per character would fail.
  const std::string text = "https://example.test/caf\xC3\xA9?q=\xE2\x9C\x93&e=\xF0\x9F\x98\x80";
  ASSERT_TRUE(fake.bound()->Navigate(text));
  EXPECT_EQ(fake.received, u"https://example.test/café?q=✓&e=😀");

  fake.reply = u"about:blank#ü😀";
  auto source = fake.bound()->GetSource();
  ASSERT_TRUE(source);
  EXPECT_EQ(*source, "about:blank#\xC3\xBC\xF0\x9F\x98\x80");

  // Empty text and a null pointer both have to arrive as a successful empty string. The fallback
  // "x" would appear only if the binding reported an error.
  fake.reply = u"";
  EXPECT_EQ(fake.bound()->GetSource().value_or("x"), "");
  fake.replyNull = true;
  EXPECT_EQ(fake.bound()->GetSource().value_or("x"), "");
  // Plain calls must leave the object's lifetime alone: no AddRef or Release, not even a matched
  // pair.
  EXPECT_EQ(fake.refs, 1u);
  EXPECT_EQ(fake.refCalls, 0);
}

TEST(WebViewBindings, TextWithNulIsRefusedBeforeTheCall) {
  FakeWebView fake;
  using Call = Result<> (*)(ICoreWebView2*, std::string_view);
  // Lambdas without captures convert to plain function pointers, so one loop can put the three
  // text methods through the same checks.
  const Call calls[] = {
      [](ICoreWebView2* w, std::string_view t) { return w->Navigate(t); },
      [](ICoreWebView2* w, std::string_view t) { return w->NavigateToString(t); },
      [](ICoreWebView2* w, std::string_view t) { return w->PostWebMessageAsString(t); },
  };
  for (const Call call : calls) {
    // The length is given because a string_view built from a bare literal would end at the NUL.
    // The 17 bytes are 15 for the address, the NUL and the final b.
    auto got = call(fake.bound(), std::string_view("https://a.test/\0b", 17));
    ASSERT_FALSE(got);
    EXPECT_TRUE(errs::Is(got.error(), w32::ErrInvalidArgument()));
    EXPECT_EQ(got.error().Text(), "invalid argument");
  }
  // Still zero after three refusals, which shows that the check comes before the slot is called;
  // otherwise the runtime would have seen text cut at the NUL.
  EXPECT_EQ(fake.calls, 0);
}

// These methods treat S_OK as the only success. S_FALSE, a success code by COM convention, must
// therefore come back as an error with code 1, unlike in the composition controller test.
TEST(WebViewBindings, AnyNonZeroResultIsASystemError) {
  struct Case {
    HRESULT hr;
  };
  // The last value does not fit a signed 32-bit integer as written, so it needs the cast to
  // HRESULT.
  const Case cases[] = {{S_FALSE}, {E_ACCESSDENIED}, {E_FAIL}, {static_cast<HRESULT>(0x8007139F)}};
  for (const auto& c : cases) {
    FakeWebView fake;
    fake.result = c.hr;
    // Gives the getter a text it could return, so the test shows that the result code decides and
    // not the presence of a value.
    fake.reply = u"ignored";
    // HRESULT is signed while Code() is compared as unsigned: E_FAIL, a negative number, becomes
    // 0x80004005 with the same bits.
    const auto code = static_cast<std::uint32_t>(c.hr);
    const auto want = w32::systemMessage(code);

    auto navigate = fake.bound()->Navigate("https://a.test/");
    ASSERT_FALSE(navigate);
    EXPECT_EQ(codeOf(navigate.error()), code);
    EXPECT_EQ(navigate.error().Text(), want);

    // The fake has already freed its text and nulled the pointer by the time the binding sees the
    // result.
    auto source = fake.bound()->GetSource();
    ASSERT_FALSE(source);
    EXPECT_EQ(codeOf(source.error()), code);

    auto full = fake.bound()->GetContainsFullScreenElement();
    ASSERT_FALSE(full);
    EXPECT_EQ(codeOf(full.error()), code);

    EXPECT_EQ(codeOf(fake.bound()->OpenDevToolsWindow().error()), code);
  }
}

TEST(WebViewBindings, BoolResultIsTrueForAnyNonZeroValue) {
  FakeWebView fake;
  // The fallback is false, so true requires both a successful call and the fake's 2 being
  // converted to true.
  EXPECT_EQ(fake.bound()->GetContainsFullScreenElement().value_or(false), true);
}

TEST(WebViewBindings, QueryInterfaceGetterAsksForItsIdentifierAndGivesNullWhenMissing) {
  FakeWebView fake;
  // QueryInterface hands over a counted reference and the holder must adopt it without adding
  // another: refs goes from 1 to 2, and an extra AddRef would make it 3.
  w32::ComPtr<ICoreWebView2_3> got = fake.bound()->GetICoreWebView2_3();
  EXPECT_TRUE(got);
  EXPECT_TRUE(IsEqualGUID(fake.asked, com::IID_ICoreWebView2_3));
  EXPECT_EQ(fake.refs, 2u);
  got.reset();
  EXPECT_EQ(fake.refs, 1u) << "the holder gives the answer's reference back";

  // With a refused query nothing was handed out, so the holder must be empty and the count must
  // stay at 1.
  fake.qiResult = E_NOINTERFACE;
  EXPECT_FALSE(fake.bound()->GetICoreWebView2_3());
  EXPECT_EQ(fake.refs, 1u);

  // The second version's query reports its failure instead.
  auto second = fake.bound()->QueryInterface2();
  ASSERT_FALSE(second);
  EXPECT_EQ(codeOf(second.error()), static_cast<std::uint32_t>(E_NOINTERFACE));
  EXPECT_TRUE(IsEqualGUID(fake.asked, com::IID_ICoreWebView2_2));
}

// ---- Controller and its versions ----

struct FakeController {
  // The table is that of version 4, which begins with the slots of the earlier versions. One fake
  // can therefore stand behind the base controller and versions 2, 3 and 4, with QueryInterface
  // returning the same address for each. This pointer has to remain the first member.
  const com::ICoreWebView2Controller4Vtbl* vtbl;
  HRESULT result = S_OK;
  // Makes every query fail with E_NOINTERFACE and a null pointer, as a runtime without the newer
  // interfaces would.
  bool lacksVersions = false;
  GUID asked{};
  std::uint32_t colorWord = 0;
  std::uint64_t pointWord = 0;
  Rect bounds{};
  double zoom = 0;
  std::vector<std::int64_t> removed;

  // Takes void* so that a pointer typed as any controller version can be turned back into the
  // fake.
  static FakeController* of(void* p) { return static_cast<FakeController*>(p); }
  static HRESULT STDMETHODCALLTYPE QueryInterface(com::ICoreWebView2Controller4* p, const GUID* iid,
                                                  void** out) {
    of(p)->asked = *iid;
    *out = of(p)->lacksVersions ? nullptr : p;
    return of(p)->lacksVersions ? E_NOINTERFACE : S_OK;
  }
  // Fills both AddRef and Release so that holders can work, but keeps no count; reference balance
  // is not checked with this fake.
  static ULONG STDMETHODCALLTYPE Count(com::ICoreWebView2Controller4*) { return 1; }
  static HRESULT STDMETHODCALLTYPE PutColor(com::ICoreWebView2Controller4* p,
                                            com::COREWEBVIEW2_COLOR color) {
    // Keeps the four bytes as they lie in memory, so the test can check the order of the channels
    // and not just their values.
    std::memcpy(&of(p)->colorWord, &color, sizeof color);
    return of(p)->result;
  }
  static HRESULT STDMETHODCALLTYPE GetColor(com::ICoreWebView2Controller4*,
                                            com::COREWEBVIEW2_COLOR* color) {
    *color = {0x80, 0x11, 0x22, 0x33};
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE PutBounds(com::ICoreWebView2Controller4* p, Rect r) {
    of(p)->bounds = r;
    return of(p)->result;
  }
  // Fills two slots, zoom factor and rasterization scale, so zoom holds whichever was set last.
  static HRESULT STDMETHODCALLTYPE PutZoom(com::ICoreWebView2Controller4* p, double z) {
    of(p)->zoom = z;
    return of(p)->result;
  }
  static HRESULT STDMETHODCALLTYPE GetZoom(com::ICoreWebView2Controller4*, double* z) {
    *z = 1.25;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE PutMode(com::ICoreWebView2Controller4* p,
                                           COREWEBVIEW2_BOUNDS_MODE) {
    return of(p)->result;
  }
  static HRESULT STDMETHODCALLTYPE
  AddScale(com::ICoreWebView2Controller4*, com::ICoreWebView2RasterizationScaleChangedEventHandler*,
           EventRegistrationToken* token) {
    // Needs more than 32 bits, so a token narrowed on its way out or back would no longer match in
    // RemoveScale.
    token->value = 0x1234567890;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE RemoveScale(com::ICoreWebView2Controller4* p,
                                               EventRegistrationToken token) {
    of(p)->removed.push_back(token.value);
    return S_OK;
  }

  static const com::ICoreWebView2Controller4Vtbl* table() {
    static const com::ICoreWebView2Controller4Vtbl v = [] {
      com::ICoreWebView2Controller4Vtbl t{};
      t.QueryInterface = &QueryInterface;
      t.AddRef = &Count;
      t.Release = &Count;
      t.PutDefaultBackgroundColor = &PutColor;
      t.GetDefaultBackgroundColor = &GetColor;
      t.PutBounds = &PutBounds;
      t.PutZoomFactor = &PutZoom;
      t.GetZoomFactor = &GetZoom;
      t.PutRasterizationScale = &PutZoom;
      t.PutBoundsMode = &PutMode;
      t.AddRasterizationScaleChanged = &AddScale;
      t.RemoveRasterizationScaleChanged = &RemoveScale;
      return t;
    }();
    return &v;
  }
  FakeController() : vtbl(table()) {}
  ICoreWebView2Controller* bound() {
    return bind<ICoreWebView2Controller>(reinterpret_cast<com::ICoreWebView2Controller*>(this));
  }
};

TEST(ControllerBindings, QueryInterfaceGettersAskForTheirVersions) {
  FakeController fake;
  // The getter's holder is a temporary that is gone when get returns. The raw pointer is therefore
  // only compared with null and must not be dereferenced or kept.
  struct Case {
    void* (*get)(ICoreWebView2Controller*);
    const GUID* want;
  };
  const Case cases[] = {
      {[](ICoreWebView2Controller* c) -> void* { return c->GetICoreWebView2Controller2().get(); },
       &com::IID_ICoreWebView2Controller2},
      {[](ICoreWebView2Controller* c) -> void* { return c->GetICoreWebView2Controller3().get(); },
       &com::IID_ICoreWebView2Controller3},
      {[](ICoreWebView2Controller* c) -> void* { return c->GetICoreWebView2Controller4().get(); },
       &com::IID_ICoreWebView2Controller4},
  };
  for (const auto& c : cases) {
    // One fake serves all rounds, so the flag left true by the previous round has to be cleared
    // first.
    fake.lacksVersions = false;
    EXPECT_NE(c.get(fake.bound()), nullptr);
    EXPECT_TRUE(IsEqualGUID(fake.asked, *c.want));
    fake.lacksVersions = true;
    EXPECT_EQ(c.get(fake.bound()), nullptr);
  }
}

TEST(ControllerBindings, ValuesReachTheRuntimeInTheirPublishedLayout) {
  FakeController fake;
  auto second = fake.bound()->GetICoreWebView2Controller2();
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->PutDefaultBackgroundColor(0x80, 0x11, 0x22, 0x33));
  // On a little-endian machine the first byte is the lowest: A 0x80, R 0x11, G 0x22 and B 0x33
  // read back as 0x33221180. Swapped fields would change the word.
  EXPECT_EQ(fake.colorWord, 0x33221180u);
  auto color = second->GetDefaultBackgroundColor();
  ASSERT_TRUE(color);
  EXPECT_EQ(color->A, 0x80);
  EXPECT_EQ(color->B, 0x33);

  // The numbers pass through as edges, not as a position and size: Right stays 800 and is not
  // turned into -5 + 800 = 795.
  ASSERT_TRUE(fake.bound()->PutBounds(-5, 10, 800, 600));
  EXPECT_EQ(fake.bounds.Left, -5);
  EXPECT_EQ(fake.bounds.Top, 10);
  EXPECT_EQ(fake.bounds.Right, 800);
  EXPECT_EQ(fake.bounds.Bottom, 600);

  ASSERT_TRUE(fake.bound()->PutZoomFactor(1.75));
  EXPECT_EQ(fake.zoom, 1.75);
  // The fake's getter answers a fixed 1.25, not the 1.75 just stored, which shows that the value
  // comes from the getter's slot.
  EXPECT_EQ(fake.bound()->GetZoomFactor().value_or(0), 1.25);

  auto third = fake.bound()->GetICoreWebView2Controller3();
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->PutRasterizationScale(1.5));
  // The scale shows up in zoom because both setters share one function; 1.5 replaces the earlier
  // 1.75.
  EXPECT_EQ(fake.zoom, 1.5);
  auto token = third->AddRasterizationScaleChanged(nullptr);
  ASSERT_TRUE(token);
  ASSERT_TRUE(third->RemoveRasterizationScaleChanged(*token));
  EXPECT_EQ(fake.removed, std::vector<std::int64_t>{0x1234567890});

  // Set this late because the setters above return the same field and would have failed too.
  fake.result = S_FALSE;
  auto mode = third->PutBoundsMode(com::COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
  ASSERT_FALSE(mode);
  EXPECT_EQ(codeOf(mode.error()), 1u);
}

struct FakeComposition {
  // No QueryInterface, AddRef or Release slot is filled, so this fake can be used through the bare
  // pointer from bound() but not put in a holder that releases it.
  const com::ICoreWebView2CompositionControllerVtbl* vtbl;
  HRESULT result = S_OK;
  std::uint64_t pointWord = 0;
  static FakeComposition* of(void* p) { return static_cast<FakeComposition*>(p); }
  static HRESULT STDMETHODCALLTYPE Send(com::ICoreWebView2CompositionController* p,
                                        COREWEBVIEW2_MOUSE_EVENT_KIND,
                                        COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS, std::uint32_t,
                                        POINT point) {
    // A POINT is two 32-bit integers, which fill the 64-bit word exactly.
    std::memcpy(&of(p)->pointWord, &point, sizeof point);
    return of(p)->result;
  }
  static HRESULT STDMETHODCALLTYPE PutRoot(com::ICoreWebView2CompositionController* p,
                                           com::IUnknown*) {
    return of(p)->result;
  }
  static const com::ICoreWebView2CompositionControllerVtbl* table() {
    static const com::ICoreWebView2CompositionControllerVtbl v = [] {
      com::ICoreWebView2CompositionControllerVtbl t{};
      t.SendMouseInput = &Send;
      t.PutRootVisualTarget = &PutRoot;
      return t;
    }();
    return &v;
  }
  FakeComposition() : vtbl(table()) {}
  ICoreWebView2CompositionController* bound() {
    return bind<ICoreWebView2CompositionController>(
        reinterpret_cast<com::ICoreWebView2CompositionController*>(this));
  }
};

TEST(CompositionBindings, FailOnlyOnNegativeResults) {
  FakeComposition fake;
  ASSERT_TRUE(fake.bound()->SendMouseInput(0x200, 0, 0, POINT{-1, 2}));
  // x is in the low half, where -1 is FFFFFFFF, and y is in the high half, where 2 is 00000002.
  // Swapped coordinates or a sign carried into y would give another word.
  EXPECT_EQ(fake.pointWord, 0x00000002FFFFFFFFull);

  // S_FALSE counts as success here, since these methods test only for negative results; E_FAIL is
  // negative and comes back with its code.
  fake.result = S_FALSE;
  EXPECT_TRUE(fake.bound()->PutRootVisualTarget(nullptr));
  fake.result = E_FAIL;
  auto failed = fake.bound()->PutRootVisualTarget(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(codeOf(failed.error()), static_cast<std::uint32_t>(E_FAIL));
}

// ---- Environment: responses ----

struct FakeResponse {
  const com::_ICoreWebView2WebResourceResponseVtbl* vtbl;
  // Codes and phrases go into separate lists, so the order of a code relative to its phrase is not
  // recorded.
  std::vector<int> codes;
  std::vector<std::u16string> reasons;
  ULONG refs = 0;  // the references handed out with it
  static FakeResponse* of(void* p) { return static_cast<FakeResponse*>(p); }
  static ULONG STDMETHODCALLTYPE AddRef(com::ICoreWebView2WebResourceResponse* p) {
    return ++of(p)->refs;
  }
  static ULONG STDMETHODCALLTYPE Release(com::ICoreWebView2WebResourceResponse* p) {
    return --of(p)->refs;
  }
  static HRESULT STDMETHODCALLTYPE PutCode(com::ICoreWebView2WebResourceResponse* p, int code) {
    of(p)->codes.push_back(code);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE PutReason(com::ICoreWebView2WebResourceResponse* p,
                                             LPCWSTR reason) {
    of(p)->reasons.emplace_back(reinterpret_cast<const char16_t*>(reason));
    return S_OK;
  }
  static const com::_ICoreWebView2WebResourceResponseVtbl* table() {
    static const com::_ICoreWebView2WebResourceResponseVtbl v = [] {
      // AddRef and Release are needed because a holder owns the response once the environment has
      // handed it out.
      com::_ICoreWebView2WebResourceResponseVtbl t{};
      t.AddRef = &AddRef;
      t.Release = &Release;
      t.PutStatusCode = &PutCode;
      t.PutReasonPhrase = &PutReason;
      return t;
    }();
    return &v;
  }
  FakeResponse() : vtbl(table()) {}
  com::ICoreWebView2WebResourceResponse* com() {
    return reinterpret_cast<com::ICoreWebView2WebResourceResponse*>(this);
  }
};

struct FakeEnvironment {
  const com::iCoreWebView2EnvironmentVtbl* vtbl;
  HRESULT result = S_OK;
  bool answerNull = false;
  bool sawStream = false;
  std::string body;
  ULONG streamRefsAfterCall = 99;
  // Holds a reference taken in Create and released by the destructor. Create overwrites it without
  // releasing, so use one fake for one call with content.
  com::IStream* kept = nullptr;
  int status = 0;
  std::u16string reason, headers;
  FakeResponse response;

  static FakeEnvironment* of(void* p) { return static_cast<FakeEnvironment*>(p); }
  // The response pointer is filled in even when the result is a failure, but without a counted
  // reference. A binding that adopted it anyway would release at zero and wrap the unsigned count,
  // which the tests would notice.
  static HRESULT STDMETHODCALLTYPE Create(com::ICoreWebView2Environment* p, com::IStream* content,
                                          int status, LPCWSTR reason, LPCWSTR headers,
                                          com::ICoreWebView2WebResourceResponse** out) {
    auto* self = of(p);
    self->sawStream = content != nullptr;
    if (content != nullptr) {
      // Bodies over 64 bytes would be recorded only in part; the test's content is 16 bytes long.
      char buffer[64] = {};
      ULONG read = 0;
      content->vtbl->Read(content, buffer, sizeof buffer, &read);
      self->body.assign(buffer, read);
      content->vtbl->AddRef(content);  // the runtime keeps the body
      self->kept = content;
    }
    self->status = status;
    // Building a string from a null pointer is not allowed, so the binding has to pass a pointer
    // to an empty text for an empty reason or header.
    self->reason = reinterpret_cast<const char16_t*>(reason);
    self->headers = reinterpret_cast<const char16_t*>(headers);
    *out = self->answerNull ? nullptr : self->response.com();
    // Only a successful answer hands out a reference.
    if (*out != nullptr && self->result == S_OK) self->response.refs++;
    return self->result;
  }
  static const com::iCoreWebView2EnvironmentVtbl* table() {
    static const com::iCoreWebView2EnvironmentVtbl v = [] {
      com::iCoreWebView2EnvironmentVtbl t{};
      t.CreateWebResourceResponse = &Create;
      return t;
    }();
    return &v;
  }
  FakeEnvironment() : vtbl(table()) {}
  ~FakeEnvironment() {
    if (kept != nullptr) kept->vtbl->Release(kept);
  }
  // The stream's count once the runtime's own reference is the only one left.
  ULONG keptStreamRefs() {
    // Release returns the remaining count, so a matched pair reads it without changing it: 1, 2,
    // then 1 again. A reference left behind by the binding would give 2. Needs an earlier call
    // with content, or kept is null.
    kept->vtbl->AddRef(kept);
    return kept->vtbl->Release(kept);
  }
  ICoreWebView2Environment* bound() {
    return bind<ICoreWebView2Environment>(reinterpret_cast<com::ICoreWebView2Environment*>(this));
  }
};

TEST(EnvironmentBindings, ResponseWithoutContentPassesNoStream) {
  FakeEnvironment fake;
  // Empty content must reach the runtime as a null stream, not as a stream of zero bytes.
  auto response = fake.bound()->CreateWebResourceResponse({}, 204, "No Content", "A: b");
  ASSERT_TRUE(response);
  EXPECT_EQ(static_cast<void*>(response->get()), static_cast<void*>(&fake.response));
  EXPECT_EQ(fake.response.refs, 1u);
  response->reset();
  EXPECT_EQ(fake.response.refs, 0u) << "the holder released the response";
  EXPECT_FALSE(fake.sawStream);
  EXPECT_EQ(fake.status, 204);
  EXPECT_EQ(fake.reason, u"No Content");
  EXPECT_EQ(fake.headers, u"A: b");
}

TEST(EnvironmentBindings, ResponseContentTravelsInAStreamTheBindingReleases) {
  const std::string content = "<html>h\xC3\xA9</html>";
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  struct Case {
    HRESULT result;
    bool answerNull;
  };
  // Covers a normal answer, a failed call that still fills in the pointer, and a call that
  // succeeds with a null response. The stream has to be released in each case.
  const Case cases[] = {{S_OK, false}, {E_FAIL, false}, {S_OK, true}};
  for (const auto& c : cases) {
    FakeEnvironment fake;
    fake.result = c.result;
    fake.answerNull = c.answerNull;
    auto response = fake.bound()->CreateWebResourceResponse(bytes, 200, "OK", "");
    ASSERT_TRUE(fake.sawStream);
    EXPECT_EQ(fake.body, content);
    EXPECT_EQ(fake.keptStreamRefs(), 1u) << "the binding kept its stream reference";
    if (c.result != S_OK) {
      ASSERT_FALSE(response);
      EXPECT_EQ(codeOf(response.error()), static_cast<std::uint32_t>(c.result));
    } else if (c.answerNull) {
      ASSERT_FALSE(response);
      // The call returned S_OK, so there is no system code to report; the missing response gets
      // its own error.
      EXPECT_TRUE(errs::Is(response.error(), errUnknownResult()));
    } else {
      EXPECT_TRUE(response);
    }
    // Gives up the held response before the count is read: 1 drops to 0 on success, while the
    // other two cases were never raised above 0.
    if (response) response->reset();
    EXPECT_EQ(fake.response.refs, 0u) << "a failed call adopts nothing; a held answer is released";
  }
}

TEST(EnvironmentBindings, ResponseTextWithNulIsRefused) {
  FakeEnvironment fake;
  auto response = fake.bound()->CreateWebResourceResponse({}, 200, std::string_view("O\0K", 3), "");
  ASSERT_FALSE(response);
  EXPECT_TRUE(errs::Is(response.error(), w32::ErrInvalidArgument()));
  // Create would have stored 200, so the initial 0 shows that the text was refused before the
  // call.
  EXPECT_EQ(fake.status, 0);
}

// ---- Event arguments and responses ----

struct FakeArgs {
  const com::_ICoreWebView2ProcessFailedEventArgsVtbl* vtbl;
  // When false, Get reports S_OK but leaves the output as the caller prepared it.
  bool write = true;
  std::uint32_t kind = 0;
  static HRESULT STDMETHODCALLTYPE Get(com::ICoreWebView2ProcessFailedEventArgs* p,
                                       COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
    auto* self = reinterpret_cast<FakeArgs*>(p);
    if (self->write) *out = self->kind;
    return S_OK;
  }
  static const com::_ICoreWebView2ProcessFailedEventArgsVtbl* table() {
    static const com::_ICoreWebView2ProcessFailedEventArgsVtbl v = [] {
      com::_ICoreWebView2ProcessFailedEventArgsVtbl t{};
      t.GetProcessFailedKind = &Get;
      return t;
    }();
    return &v;
  }
  FakeArgs() : vtbl(table()) {}
};

TEST(EventArgumentBindings, ProcessFailedKindLeftUnwrittenIsUnknown) {
  FakeArgs fake;
  auto* args = bind<ICoreWebView2ProcessFailedEventArgs>(
      reinterpret_cast<com::ICoreWebView2ProcessFailedEventArgs*>(&fake));
  // Zero is a valid kind, so the binding cannot take it to mean that nothing was written. The
  // fallback 99 keeps an error apart from a real 0.
  EXPECT_EQ(args->GetProcessFailedKind().value_or(99), 0u);
  fake.kind = 2;
  EXPECT_EQ(args->GetProcessFailedKind().value_or(99), 2u);
  fake.write = false;
  auto unknown = args->GetProcessFailedKind();
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(errs::Is(unknown.error(), errUnknownResult()));
}

struct FakeKeyArgs {
  const com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* vtbl;
  // The six values follow the order of the fields checked by the test: repeat count, scan code,
  // then four flags. The first flag is 2, so a flag has to be tested for non-zero and not for
  // equality with 1.
  static HRESULT STDMETHODCALLTYPE Get(com::ICoreWebView2AcceleratorKeyPressedEventArgs*,
                                       com::internal_COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) {
    *out = {3, 0x1D, 2, 0, 1, 0};
    return S_OK;
  }
  static const com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* table() {
    static const com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl v = [] {
      com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl t{};
      t.GetPhysicalKeyStatus = &Get;
      return t;
    }();
    return &v;
  }
  FakeKeyArgs() : vtbl(table()) {}
};

TEST(EventArgumentBindings, PhysicalKeyStatusFlagsBecomeBooleans) {
  FakeKeyArgs fake;
  auto status = bind<ICoreWebView2AcceleratorKeyPressedEventArgs>(
                    reinterpret_cast<com::ICoreWebView2AcceleratorKeyPressedEventArgs*>(&fake))
                    ->GetPhysicalKeyStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->RepeatCount, 3u);
  EXPECT_EQ(status->ScanCode, 0x1Du);
  EXPECT_TRUE(status->IsExtendedKey);
  EXPECT_FALSE(status->IsMenuKeyDown);
  EXPECT_TRUE(status->WasKeyDown);
  EXPECT_FALSE(status->IsKeyReleased);
}

TEST(ResponseBindings, StatusCodeBringsItsReasonPhrase) {
  FakeResponse fake;
  auto* response = bind<ICoreWebView2WebResourceResponse>(
      reinterpret_cast<com::ICoreWebView2WebResourceResponse*>(&fake));
  // One binding call reaches two slots, the code and then its phrase in their own lists. 404
  // brings "Not Found"; 299 has no standard phrase, yet an empty one is still written, so the
  // phrase of an earlier code does not remain.
  ASSERT_TRUE(response->PutStatusCode(404));
  ASSERT_TRUE(response->PutStatusCode(299));
  EXPECT_EQ(fake.codes, (std::vector<int>{404, 299}));
  EXPECT_EQ(fake.reasons, (std::vector<std::u16string>{u"Not Found", u""}));
}

TEST(MemoryStream, HoldsACopyOfTheBytes) {
  const std::uint8_t one[] = {0x5A};
  // This is the binding's own function, which takes the bytes as one argument and returns either a
  // holder or an error.
  auto stream = SHCreateMemStream(one);
  ASSERT_TRUE(stream) << stream.error().Text();
  std::uint8_t buffer[4] = {};
  auto read = (*stream)->Read(buffer);
  ASSERT_TRUE(read) << read.error().Text();
  // Asking for four bytes when one is left is a successful short read, and the count tells how
  // much of the buffer is valid.
  EXPECT_EQ(read->count, 1u);
  EXPECT_EQ(buffer[0], 0x5A);
  // Reading into an empty span must succeed with a count of 0; the fallback 9 would reveal an
  // error.
  EXPECT_EQ((*stream)->Read(std::span<std::uint8_t>{}).value_or(IStream::ReadResult{9}).count, 0u);
  // The holder has the stream's only reference.
  IStream* raw = stream->get();
  raw->AddRef();
  EXPECT_EQ(raw->Release(), 1u);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
