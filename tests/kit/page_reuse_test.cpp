// A page buffer reused for the next request of a connection: every field back to the value of a new page
// buffer, the controls freed, the script sections and the head emptied, the storage kept.
#include "kit/page_reuse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "kit/html_control.h"
#include "kit/page_buffer.h"

namespace {

// Gives a field a value that differs from the one it has.
template <class T>
void Dirty(T& field) {
  if constexpr (std::is_same_v<T, std::string>) {
    field = "left over";
  } else if constexpr (std::is_same_v<T, bool>) {
    field = !field;
  } else if constexpr (std::is_pointer_v<T>) {
    field = reinterpret_cast<T>(uintptr_t{64});  // never followed: the reset only forgets it
  } else if constexpr (std::is_same_v<T, std::unique_ptr<TBuffer>>) {
    field = std::make_unique<TBuffer>(16, 16);
  } else {
    field = static_cast<T>(field + 7);
  }
}

template <class T>
bool Same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::unique_ptr<TBuffer>>) {
    return (a == nullptr) == (b == nullptr);
  } else {
    return a == b;
  }
}

// Every data member of the page buffer, in declaration order.
// clang-format off
#define ORVO_TEST_PAGE_FIELDS(X) \
  X(UrlPath) X(Query) X(PageCode) X(CurrentNode) X(SiteRoot) X(NetworkNode) X(ClientKind) \
  X(SmallScreen) X(TouchScreen) X(SecondScreen) X(NoMenu) X(WritePermission) X(ScreenWidth) \
  X(ScreenHeight) X(HostText) X(HostPort) X(RequestLanguage) X(SavedLanguage) X(FromText) \
  X(ExpiresStamp) X(LastModifiedStamp) X(RequestMethod) X(LocalAddress) X(RemoteAddress) \
  X(LocalPort) X(RemotePort) X(SessionId) X(User) X(Activity) X(UserLevel) X(ExpertUser) X(StatusOverride) \
  X(CorsAnswer) X(RawAnswer) X(ContentKind) X(CharsetKind) X(ContentEncodingKind) X(DownloadName) \
  X(AreaCounter) X(FontStyleAttribute) X(FontStyleDeclarations) X(RefreshPeriod) X(PostedActions) X(RefreshPosted) \
  X(ViewState) X(GridPresent) X(FocusElement) X(FocusOnLoad) X(NextInputSize) X(ButtonBarOpen) \
  X(HeaderForm) X(RawAnswerWriting) X(FormOpen) X(LinkOpen) X(OpenFieldsets) X(TableDepth) \
  X(OpenTabBars) X(PostedPageCode) X(PostedIndex) X(LabelsRight) X(MoverUsed) X(PagerAction) \
  X(CurrentPage) X(LastPage) X(ItemCount) X(PageSize) X(RowCounter) X(FirstRow) X(LastRow) \
  X(DefaultHeaderButtons) X(RequestedHeaderButtons) X(CustomHeaderButtons) X(NavigationButtons) \
  X(CloseButton) X(ParametersButton) X(PageOwner) X(CloseAfterSubmit) X(CloseUrl) X(CloseUrlGiven) \
  X(CloseToParent) X(CloseToParentUrl) X(BackgroundKind) X(ScriptFeatures) X(BackUrl) \
  X(EnableScript) X(CancelScript) X(RefreshScript)
// clang-format on

}  // namespace

TEST(PageReuse, EveryFieldOfTheLastRequestGoesBackToThatOfANewPageBuffer) {
  THTMLBuffer fresh;
  THTMLBuffer page;
  page.BeginPage("Title", 0, false, 3);
  page.AppendStr(std::string(100000, 'p'));
  page.Head.AppendStr("<title>left over</title>");
  {
    TCurrentPageScope scope(&page);
    new THTMLControl(nullptr, nullptr);  // linked to the current page, which frees it
  }
  ScriptSection(1).AppendStr("left();");
#define ORVO_TEST_DIRTY(f) Dirty(page.f);
  ORVO_TEST_PAGE_FIELDS(ORVO_TEST_DIRTY)
#undef ORVO_TEST_DIRTY
  ASSERT_EQ(page.ControlCount(), 1);
  const uint32_t capacity = page.Capacity();

  ResetPageForNextRequest(page);

#define ORVO_TEST_SAME(f) EXPECT_TRUE(Same(page.f, fresh.f)) << #f;
  ORVO_TEST_PAGE_FIELDS(ORVO_TEST_SAME)
#undef ORVO_TEST_SAME
  EXPECT_EQ(page.Size(), 0u);
  EXPECT_EQ(page.Head.Size(), 0u);
  EXPECT_EQ(page.ControlCount(), 0);
  EXPECT_FALSE(page.PageBegun());
  EXPECT_EQ(ScriptSection(1).Size(), 0u);
  EXPECT_EQ(page.Capacity(), capacity);  // the storage stays for the next page
}
