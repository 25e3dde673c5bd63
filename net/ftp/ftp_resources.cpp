/*
 * Turns a pulse on an input pin, or a call of StartAction, into one FTP transfer job and reports
 * how it ended. StartAction works out the local root, builds the sequence and, for a send or
 * reload, lets the subclass list the files through FillFiles. Process then waits until the named
 * connection is closed, sets its callback and opens it. From there OnConnexionEvent lends the
 * sequence to the socket exchange, follows the progress, and at the close takes the result and
 * drops the sequence. While sequence_ is set a job is waiting or running, and a non-zero action_
 * keeps a second one from starting.
 */
#include "net/ftp/ftp_resources.h"

#include <vector>

#include "host/host_files.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/ftp/ftp_server.h"
#include "net/ftp/ftp_texts.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/web_files.h"
#include "resources/pins.h"
#include "tree/sets/node_sets.h"

// The base is never made on its own.
ORVO_NOD_CLASS_DEFINE(TNodRessFTP, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextFtpFolder),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessFTPFolder, TNodRessFTP, NodInfo(kKindBoolean, 353, kIconRess, kTextFtpFolder));
ORVO_NOD_CLASS_DEFINE(TNodRessFTPSet, TNodRessFTP, NodInfo(kKindBoolean, 354, kIconRess, kTextFtpSet));

namespace {

constexpr uint32_t kFtpKindOptions = kNoWitness | kSingleEventJournal | kNoDelays;

// The node classes a folder sends: flash-disk files, web files and pictures, blob properties and texts,
// summary tables; and the folders it walks.
bool IsSentClassId(uint32_t id) {
  switch (id) {
    case 42:
    case 71:
    case 355:
    case 191:
    case 72:
    case 73:
    case 74:
    case 75:
    case 76:
    case 77:
      return true;
    default:
      return false;
  }
}

// None of these ids is in IsSentClassId, so a walked folder is never itself added as a file; only
// its children can be.
bool IsWalkedClassId(uint32_t id) {
  return id == 2 || id == 651 || id == 356;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Life cycle and values

void TNodRessFTP::HandleStage(uint8_t stage) {
  // The options are OR-ed in, so those already set stay and repeating this at a later stage
  // changes nothing.
  SetKindOptions(KindOptions() | kFtpKindOptions);
  if (stage == kNodStageStop) {
    // A stop empties the job's list first, then closes the connection, but only when ReleaseClaim
    // returns true for this resource's own callback. A connection for which it returns false stays
    // open.
    if (sequence_) sequence_->ClearFiles();
    TNodConnexionTCP* cnx = Connexion();
    if (cnx != nullptr &&
        cnx->ReleaseClaim(
            TCnxOwnerCallback::Bind<&TNodRessFTP::OnConnexionEvent>(this).Method().CodeAddress())) {
      cnx->CloseWithReason(kResultAbort);
      connected_ = false;
    }
  }
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      CreateIOPin(*this, kFtpRessSend, ClassTNodPropIOInBoolean, 6, true, false, kTextFtpSend);
      // A set has no refresh pin, so a pulse on a pin can only send or abort there.
      if (!IsSet())
        CreateIOPin(*this, kFtpRessRefresh, ClassTNodPropIOInBoolean, 10, true, false, kTextFtpRefresh);
      CreateIOPin(*this, kFtpRessAbort, ClassTNodPropIOInBoolean, 12, true, false, kTextFtpAbort);
      CreateIOPin(*this, kFtpRessAction, ClassTNodPropIOOutVirtualInteger, 6, true, false, kTextFtpAction);
      CreateIOPin(*this, kFtpRessStatus, ClassTNodPropIOOutVirtualInteger, 8, true, false, kTextFtpStatus);
      CreateIOPin(*this, kFtpRessError, ClassTNodPropIOOutVirtualInteger, 10, true, false, kTextFtpError);
      ConfigureIOPin(*this, kRessFault, false, true, 12);
      DeclareProperty(kFtpRessLogin, ClassTNodPropStr127, kNodDeclared, kTextFtpLogin);
      DeclareProperty(kFtpRessPSW, ClassTNodPropStr63, kNodDeclared, kTextFtpPSW);
      DeclareProperty(kFtpRessConnexion, ClassTNodAlias, kNodDeclared, kTextFtpConnexion);
      DeclareProperty(kFtpRessPASVDelay, ClassTNodPropVirtualSmall, kNodDeclared, kTextFtpPASVDelay);
      TNod* root = DeclareProperty(kFtpRessHoteRoot, ClassTNodAlias, kNodDeclared, kTextFtpHoteRoot);
      // For a set the root alias is limited to set nodes, which is what TNodRessFTPSet::FillFiles
      // casts its root to.
      if (IsSet())
        if (auto* alias = dynamic_cast<TNodAlias*>(root)) alias->SetTargetClass(ClassTNodSet);
      DeclareProperty(kFtpRessHoteRootPath, ClassTNodPropStr127, kNodDeclared, kTextFtpHoteRootPath);
      DeclareProperty(kFtpRessFileName, ClassTNodPropStr127, kNodDeclared, kTextFtpFileName);
      DeclareProperty(kFtpRessPeerRoot, ClassTNodPropStr127, kNodDeclared, kTextFtpPeerRoot);
      DeclareProperty(kFtpRessEventOk, ClassTNodPropBoolean, kNodDeclared, kTextFtpEventOk);
      DeclareProperty(kFtpRessEventError, ClassTNodPropBoolean, kNodDeclared, kTextFtpEventError);
      break;
    }
    case kNodStageStart:
      // The shown results start again from zero, and GetStateText then reads error_ as the idle or
      // success case.
      action_ = status_ = error_ = 0;
      break;
    case kNodStageFree:
      sequence_.reset();
      break;
    default:
      break;
  }
}

// These children keep no value of their own: the numbers live in the object's fields and are read
// from there on demand. The clamps in SetChildValue keep them at 60 or less, so the cast to a
// signed byte loses nothing.
bool TNodRessFTP::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kFtpRessAction:
      ValueFromSmall(value, static_cast<int8_t>(action_));
      return true;
    case kFtpRessStatus:
      ValueFromSmall(value, static_cast<int8_t>(status_));
      return true;
    case kFtpRessError:
      ValueFromSmall(value, static_cast<int8_t>(error_));
      return true;
    case kFtpRessPASVDelay:
      ValueFromSmall(value, pasv_delay_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

namespace {

constexpr int8_t kFtpPasvDelayMax = 60;  // seconds

}  // namespace

// Uses the same upper limit as the clamp in SetChildValue; change both through kFtpPasvDelayMax so
// that the range reported and the range stored agree.
bool TNodRessFTP::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kFtpRessPASVDelay, 0, kFtpPasvDelayMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRess::GetChildRange(id, range);
}

bool TNodRessFTP::SetChildValue(int32_t id, const TZODValue& value) {
  // The store helper works on a signed byte, so the unsigned fields are copied out, clamped and
  // copied back; pasv_delay_ is signed already and is passed directly. Storing an action here only
  // sets the number, since jobs start in StartAction.
  int8_t field = 0;
  bool changed = false;
  switch (id) {
    case kFtpRessAction:
      field = static_cast<int8_t>(action_);
      changed = StoreChildSmallClamped(*this, id, value, field, 0, 4);
      action_ = static_cast<uint8_t>(field);
      return changed;
    case kFtpRessStatus:
      field = static_cast<int8_t>(status_);
      changed = StoreChildSmallClamped(*this, id, value, field, 0, 2);
      status_ = static_cast<uint8_t>(field);
      return changed;
    case kFtpRessError:
      field = static_cast<int8_t>(error_);
      changed = StoreChildSmallClamped(*this, id, value, field, 0, 24);
      error_ = static_cast<uint8_t>(field);
      return changed;
    case kFtpRessPASVDelay:
      return StoreChildSmallClamped(*this, id, value, pasv_delay_, 0, kFtpPasvDelayMax);
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessFTP::NodeChanged(TNod* node) {
  // Only direct children are handled here; changes of other nodes go on to the base class.
  if (node != nullptr && node->Parent() == this) {
    switch (node->Id()) {
      case kFtpRessSend:
      case kFtpRessRefresh:
      case kFtpRessReceive:
      case kFtpRessAbort:
        // Only a change to true acts, so the pin falling back to false does nothing.
        if (GetAsBoolean(*node)) {
          // The table is indexed by child id and must keep the order of the ids from kFtpRessSend
          // on. For example refresh is 36 - 35 = 1, which gives kFtpReload, and abort is 38 - 35 =
          // 3, which gives kFtpActionStop.
          static constexpr uint8_t kActions[] = {kFtpSend, kFtpReload, kFtpReceive, kFtpActionStop};
          StartAction(kActions[node->Id() - kFtpRessSend]);
        }
        return;
      case kFtpRessError: {
        bool ok = error_ == kResultOk || error_ == kResultEnd;
        // The wait code only says that a job is under way, so it is not journalled; the final code
        // is, when the matching event option is on.
        if (error_ == kResultWait) return;
        if (GetChildBoolean(*this, ok ? kFtpRessEventOk : kFtpRessEventError))
          WriteJournalEvent(kJrnlPulse, Jrnl(), true, 0, GetStateText());
        return;
      }
      default:
        break;
    }
  }
  TNodRess::NodeChanged(node);
}

// Resolves the alias anew at each call, so callers must not assume the same connection twice. The
// result is null when the child is absent, the alias leads nowhere or the target is not a TCP
// connection.
TNodConnexionTCP* TNodRessFTP::Connexion() const {
  TNod* alias = ChildById(kFtpRessConnexion);
  return alias != nullptr ? dynamic_cast<TNodConnexionTCP*>(ResolveAlias(alias)) : nullptr;
}

std::string TNodRessFTP::ChildText(int32_t id) const {
  return GetChildText(*this, id);
}

// The error goes last, so action and status already hold their new values when the change of the
// error is handled.
void TNodRessFTP::StoreFields(uint8_t action, uint8_t status, uint8_t error) {
  UpdateByteField(*this, kFtpRessAction, action, action_);
  UpdateByteField(*this, kFtpRessStatus, status, status_);
  UpdateByteField(*this, kFtpRessError, error, error_);
}

// ---------------------------------------------------------------------------------------------------------
// Jobs

void TNodRessFTP::StartAction(uint8_t action) {
  // Kept to announce the action at the end only if this call really changed it.
  uint8_t before = action_;
  if (action == kFtpActionStop) {
    if (action_ != kFtpActionNone) {
      // The flags are set before the close, so a close event that arrives during the call already
      // finds aborted_ set and reports an abort.
      aborted_ = true;
      action_ = kFtpActionNone;
      connected_ = false;
      if (TNodConnexionTCP* cnx = Connexion()) cnx->CloseWithReason(kResultAbort);
    }
    sequence_.reset();
  } else if (action_ == kFtpActionNone && action >= kFtpSend && action <= kFtpReload) {
    sequence_.reset();
    // Without a connection no job is made and action_ stays none, so the same pulse can be tried
    // again later.
    if (Connexion() == nullptr) return;
    std::string local_root;
    bool disk = false;
    auto* root_alias = dynamic_cast<TNodAlias*>(ChildById(kFtpRessHoteRoot));
    if (IsSet()) {
      local_root = root_alias != nullptr ? root_alias->GetPath() : std::string();
    } else {
      std::string path = ChildText(kFtpRessHoteRootPath);
      // The typed path is also put into the alias, so that resolving the alias below finds the
      // node this path names.
      if (root_alias != nullptr) root_alias->SetPath(path);
      size_t first = path.find_first_not_of(' ');
      local_root = first == std::string::npos ? std::string() : path.substr(first);
      // A path that starts with ':' names a node of the tree; other paths, the empty one included,
      // mean a folder on disk. So ":a.b" is a node folder and "www/img" a disk folder.
      disk = local_root.empty() || local_root.front() != ':';
    }
    TNod* target = root_alias != nullptr ? ResolveAlias(root_alias) : nullptr;
    if (action == kFtpReceive) {
      if (disk) {
        // The folder is made before the sequence is built, because the sequence's constructor
        // accepts a disk root only if the directory exists, and without a usable root the listing
        // of a receive fails.
        std::string confined;
        THostFiles* files = FtpDiskFilesHook();
        if (!local_root.empty() && files != nullptr && TFTPCustomSeq::ConfineLocalPath(local_root, confined))
          files->MakeDirectories(confined);
      } else if (target == nullptr) {
        // A receive into a node folder that does not exist yet creates it as a web folder.
        size_t dot = local_root.find_last_of('.');
        // The last dot splits the parent from the new folder: ":a.b.c" looks up ":a.b" and creates
        // "c" in it. As on disk, this must come before the constructor, which looks the node up by
        // its path.
        if (dot != std::string::npos) {
          std::string field = local_root.substr(dot + 1);
          TNod* parent = FindByPath(this, local_root.substr(0, dot));
          if (parent != nullptr && !field.empty())
            if (TWebFile* folder = AsWebFile(parent->FindOrCreateChild(NodListedClassByName("TNodWEBFolder"),
                                                                       MakeNodeName(field), false)))
              folder->SetFileName(field);
        }
      }
    }
    sequence_ = std::make_unique<TFTPCustomSeq>(
        this, IsSet(), disk, static_cast<uint32_t>(pasv_delay_), ChildText(kFtpRessFileName), local_root,
        ChildText(kFtpRessPeerRoot), ChildText(kFtpRessPSW), ChildText(kFtpRessLogin), action);
    if (action != kFtpReceive) {
      // In disk mode no node is passed; the folder class then takes its root from the sequence
      // instead.
      FillFiles(*sequence_, disk ? nullptr : target);
      // With an empty list the sequence goes away again, so action_ stays none and no connection
      // is opened.
      if (sequence_->FileCount() == 0) sequence_.reset();  // nothing to do
    }
    // A receive gets here with no files, since its list is filled later from the server's
    // listings.
    if (sequence_) action_ = action;
  }
  if (action_ != before) ChildChanged(kFtpRessAction);
}

// The remote name is the web file's file name or the node's display name, while the local side is
// the node's URL path. The result of an earlier transfer is cleared on web files, so it does not
// pass for the new one.
void TNodRessFTP::AddNodeFile(TFTPCustomSeq& seq, TNod* node) {
  std::string name;
  if (TWebFile* web = AsWebFile(node)) {
    name = web->GetFileName();
    web->ClearTransferResult();
  } else {
    name = node->GetDisplayName();
  }
  seq.AddFile(name, GetUrlPath(node));
}

void TNodRessFTPFolder::AddFolderFiles(TFTPCustomSeq& seq, TNod* folder, std::string_view mask,
                                       bool recurse) {
  // Walks depth first in child order. The mask applies to files only, so a sub-folder is entered
  // even if its own name does not match. For a node that is no web file the mask is compared with
  // the label, though the name sent is the display name.
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    TWebFile* web = AsWebFile(c);
    std::string name = web != nullptr ? web->GetFileName() : c->GetLabel();
    uint32_t id = c->GetClassId();
    if ((mask.empty() || SameText(mask, name)) && IsSentClassId(id)) AddNodeFile(seq, c);
    if (recurse && IsWalkedClassId(id)) AddFolderFiles(seq, c, mask, recurse);
  }
}

void TNodRessFTPFolder::FillFiles(TFTPCustomSeq& seq, TNod* root) {
  // The file name field sets both the filter and the depth. Empty takes the files of the top
  // folder only, "*.*" takes them from sub-folders too, and "a.txt" takes files of that name at
  // any depth.
  std::string file_name = ChildText(kFtpRessFileName);
  std::string mask = file_name == "*.*" ? std::string() : file_name;
  bool recurse = !file_name.empty();
  if (!seq.LocalDiskMode()) {
    if (root != nullptr) AddFolderFiles(seq, root, mask, recurse);
    return;
  }
  // The usable root "." means the data folder itself and is confined to an empty string. A missing
  // root is empty from the start, so it needs its own test to be told apart from that case.
  THostFiles* files = FtpDiskFilesHook();
  std::string local_root;
  if (files == nullptr || !TFTPCustomSeq::ConfineLocalPath(seq.UsableLocalRoot(), local_root) ||
      seq.UsableLocalRoot().empty())
    return;
  std::vector<std::string> entries;
  // The mask is a whole file name compared without regard to case, not a wildcard.
  files->ListDirectory(local_root.empty() ? std::string() : local_root + "/", entries, false, recurse, mask);
  // The entry's whole path stays the local path and the part after the last slash becomes the
  // remote name: "www/img/a.png" is sent as "a.png". The folders between are worked out later by
  // the sequence.
  for (const std::string& path : entries) {
    size_t slash = path.find_last_of('/');
    seq.AddFile(slash == std::string::npos ? path : path.substr(slash + 1), path);
  }
}

void TNodRessFTPSet::FillFiles(TFTPCustomSeq& seq, TNod* root) {
  // A root that is missing or not a set leaves the list empty, and StartAction then drops the job.
  // Members are numbered from 1, and empty places are skipped.
  auto* set = dynamic_cast<TNodSet*>(root);
  if (set == nullptr) return;
  for (uint32_t i = 1; i <= set->MemberCount(); ++i)
    if (TNod* member = set->Member(i)) AddNodeFile(seq, member);
}

void TNodRessFTP::Process() {
  // Acts only between StartAction and the attach event, so a connected job is left to the socket.
  if (!connected_ && sequence_) {
    TNodConnexionTCP* cnx = Connexion();
    if (cnx == nullptr || attempts_ >= 3) {
      // Given up: a send or reload then ends with nothing left to move at its next connection.
      sequence_->ClearFiles();
      attempts_ = 0;
    } else if (cnx->Status() == kCnxClosed) {
      // The callback is set before the status asks for opening, so the attach event already
      // reaches this resource. A connection that is not closed is left alone and looked at again
      // in the next pass.
      cnx->SetOwnerCallback(TCnxOwnerCallback::Bind<&TNodRessFTP::OnConnexionEvent>(this));
      cnx->SetStatus(kCnxOpening);
    }
  }
  // A job in progress and both good endings are no fault; other result codes raise it until a new
  // job replaces the code.
  SetFault(error_ != kResultOk && error_ != kResultWait && error_ != kResultEnd);
  SetRawState(connected_);
}

void TNodRessFTP::OnConnexionEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange,
                                   uint8_t event) {
  (void)socket;
  // The event works on copies and stores them together at the end, so during the switch status_
  // still tells the state before this event.
  uint8_t action = action_, status = status_, error = error_;
  switch (event) {
    case kSockAttached:
      connected_ = true;
      // The exchange only borrows the pointer; sequence_ keeps ownership, which is why the close
      // case takes it back before the reset.
      SetExchangeSequence(exchange, sequence_.get());
      // Counts attached connections since the last protocol event, which sets it back to zero.
      // Starting a new job does not, so attempts carry over from one job to the next.
      ++attempts_;
      last_attempt_ = static_cast<uint32_t>(NowLocal());
      status = 1;
      error = kResultWait;
      break;
    case kSockRuns:
      status = 2;
      break;
    case kSockProtocolEvent:
      attempts_ = 0;
      status = 2;
      break;
    case kSockClosed: {
      // Must come before sequence_ is reset below, or the exchange would keep a pointer to a
      // deleted object.
      SetExchangeSequence(exchange, nullptr);
      if (cnx != nullptr)
        cnx->ReleaseClaim(
            TCnxOwnerCallback::Bind<&TNodRessFTP::OnConnexionEvent>(this).Method().CodeAddress());
      uint8_t result = cnx != nullptr ? cnx->Error() : static_cast<uint8_t>(kResultNoConnexion);
      // The sequence's own result counts only if the job was running (status 2) and the connection
      // closed without an error. Otherwise a user stop replaces the connection's code, and without
      // a stop that code stands.
      if (status_ == 2 && result == kResultOk)
        result = sequence_ ? sequence_->Result() : static_cast<uint8_t>(kResultOk);
      else if (aborted_)
        result = kResultAbort;
      aborted_ = false;
      connected_ = false;
      status = 0;
      action = 0;
      // Comes after Result() is read above; from here on StartAction can build the next job.
      sequence_.reset();
      error = result;
      break;
    }
    default:
      break;
  }
  StoreFields(action, status, error);
}

std::string TNodRessFTP::GetStateText() {
  switch (error_) {
    case kResultOk:
    case kResultEnd:
      // No connection has been attached yet, so there is no time to show.
      if (last_attempt_ == 0) return "---";
      return GetText(kTextFtpSuccess) + " (" + FormatSecs(static_cast<int32_t>(last_attempt_), 2) + ")";
    case kResultWait:
      return GetText(kTextFtpInProcess);
    case kResultAbort:
      return GetText(kTextFtpUserStop);
    default:
      return GetText(kTextFtpFailure) + " " + ResultCodeText(error_);
  }
}

void TNodRessFTP::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextFtpCategory;
}
