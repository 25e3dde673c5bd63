#include "kit/page_reuse.h"

#include "kernel/texts.h"
#include "kit/page_buffer.h"

void ResetPageForNextRequest(THTMLBuffer& page) {
  THTMLBuffer& p = page;
  // The full clear empties the buffer, the head, the script sections and the frame state; the fields below
  // are then set one by one to the initial values of the class, in the order they are declared.
  p.Clear(true);
  p.FreeControls();

  // request fields
  p.UrlPath.clear();
  p.Query.clear();
  p.PageCode = 0;
  p.CurrentNode = nullptr;
  p.SiteRoot = nullptr;
  p.NetworkNode = nullptr;
  p.ClientKind = 3;
  p.SmallScreen = false;
  p.TouchScreen = false;
  p.SecondScreen = false;
  p.NoMenu = false;
  p.WritePermission = false;
  p.ScreenWidth = 0;
  p.ScreenHeight = 0;
  p.HostText.clear();
  p.HostPort = 80;
  p.RequestLanguage = p.SavedLanguage = CurrentLanguage();
  p.FromText.clear();
  p.ExpiresStamp = 1;
  p.LastModifiedStamp = 0;
  p.RequestMethod = 0;
  p.LocalAddress = p.RemoteAddress = 0;
  p.LocalPort = p.RemotePort = 0;

  // bound session and user
  p.SessionId = 0;
  p.User = nullptr;
  p.Activity = false;
  p.UserLevel = 0;
  p.ExpertUser = false;

  // answer fields
  p.StatusOverride = 0;
  p.CorsAnswer = false;
  p.RawAnswer = false;
  p.ContentKind = 0;
  p.CharsetKind = 0;
  p.ContentEncodingKind = 0;
  p.DownloadName.clear();

  // page state
  p.AreaCounter = 0;
  p.FontStyleAttribute.clear();
  p.FontStyleDeclarations.clear();
  p.RefreshPeriod = 0;
  p.PostedActions = false;
  p.RefreshPosted = false;
  p.ViewState.clear();
  p.GridPresent = false;
  p.FocusElement.clear();
  p.FocusOnLoad = false;
  p.NextInputSize = 0;
  p.ButtonBarOpen = false;
  p.HeaderForm = false;
  p.RawAnswerWriting = false;
  p.FormOpen = false;
  p.LinkOpen = false;
  p.OpenFieldsets = 0;
  p.TableDepth = 0;
  p.OpenTabBars = 0;
  p.PostedPageCode = 0;
  p.PostedIndex = 0;
  p.LabelsRight = false;
  p.MoverUsed = false;
  p.PagerAction = 0;
  p.CurrentPage = p.LastPage = p.ItemCount = p.PageSize = p.RowCounter = p.FirstRow = p.LastRow = 0;
  p.DefaultHeaderButtons = 0;
  p.RequestedHeaderButtons = 0;
  p.CustomHeaderButtons.reset();
  p.NavigationButtons = p.CloseButton = p.ParametersButton = false;
  p.PageOwner = nullptr;
  p.CloseAfterSubmit = 0;
  p.CloseUrl.clear();
  p.CloseUrlGiven = false;
  p.CloseToParent = false;
  p.CloseToParentUrl.clear();
  p.BackgroundKind = 0;
  p.ScriptFeatures = 1;
  p.BackUrl.clear();
  p.EnableScript.clear();
  p.CancelScript.clear();
  p.RefreshScript.clear();
  p.Head.Reset();
}
