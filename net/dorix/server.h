// The DORIX server step machine: serves every command line a supervisor, a terminal or another station
// sends on a server connection. It looks the keyword up in its command table, checks the rights of the
// session's user and writes the answer (a data line or a status line) for the session to frame and send.
//
// Rights: reading a resource needs a user whose GroupView shares a group with the resource, commanding one
// GroupCmd; writing needs a user of kind User or above, installing an Installer, an Administrator or the
// built-in System user once it logged in with ACCES. The System user that the connection's SYSAcces gives
// a session without ACCES reads and follows the journal only.
//
// The journal and the users' journal cursors are read through the running journal. What lives above this
// layer (the histories, the ZOP publication, the modem network and its
// relay, the key box) answers through the hooks below; while a hook is empty the commands answer as the
// system does without that part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "net/dorix/session.h"
#include "nodes/attrib_set.h"

class TNod;

// The histories: "T?" and "TP?" answers written whole. Empty: no trace block (T? 9, TP? 2).
struct TDorixTraceHooks {
  // The samples of the trace: 0 with the answer written, else the answer kind.
  THook<uint8_t(int32_t number, int32_t count, int32_t start_date, int32_t limit, std::string& answer),
        dorix::kAnswerParameter>
      ReadSamples;
  // The list of traces (0 = all): 0 with the answer written, else the answer kind.
  THook<uint8_t(int32_t number, std::string& answer), dorix::kAnswerEnd> ListTraces;
};
extern TDorixTraceHooks DorixTraceHooks;

// The ZOP publication linked to the connection. Empty: none (status 8).
struct TDorixPublicationHooks {
  // "GET?": asks a full build first when `full_build`, then writes "GET=" and the lines from the position
  // ("#" + record number, or a date in format 8), at most count lines: 0 with the answer written, else the
  // answer kind (8 without publication, 17 position not found, 3 nothing to send).
  THook<uint8_t(TNod* connection, bool full_build, std::string_view from, int32_t count, std::string& answer),
        dorix::kAnswerAcces>
      ReadChanges;
};
extern TDorixPublicationHooks DorixPublicationHooks;

// The modem network below the hardware node. Empty: there is none (MODEM?/APPLIC? 4, DIRAPP? 2).
struct TDorixModemHooks {
  // A modem network that has a connection.
  THook<bool()> Exists;
  // The line state letter: "A" dialling, "R" incoming call, "C" connected, "V" idle.
  THook<char(), 'V'> LineLetter;
  // The modem's device status letter.
  THook<char(), '?'> DeviceLetter;
  // Dials the number (dial characters only) with the Terminal protocol: the answer kind (1 taken, 7 not
  // taken, 13 busy modem).
  THook<uint8_t(std::string_view number), dorix::kAnswerCmd> Dial;
  // Asks the modem network to return to idle.
  THook<void()> HangUp;
  // Binds the modem connection's terminal to the relay of the protocol object.
  THook<void(TMessagerieDorix& relay)> InstallRelay;
  // The protocol object goes: the modem connection's terminal no longer reaches its relay.
  THook<void(TMessagerieDorix& relay)> DropRelay;
};
extern TDorixModemHooks DorixModemHooks;

// The key box. Empty: there is none (the badge commands answer 8).
struct TDorixKeyBoxHooks {
  // A badge command (BDG?, BDG!, BDG+?, BDG+!) on its line: 0 with the answer written, else the answer kind.
  THook<uint8_t(std::string_view keyword, std::string_view line, std::string& answer), dorix::kAnswerAcces>
      ServeBadge;
  // The union of the group sets of the key readers; false without key reader.
  THook<bool(TAttribSet& groups)> KeyReaderGroups;
};
extern TDorixKeyBoxHooks DorixKeyBoxHooks;

class TItemDorixServeur : public TDorixItem {
 public:
  // Failed logins of a session after which it is closed with 12 "Refused".
  static constexpr int kLoginFailuresMax = 3;
  // The call prompt's period (s).
  static constexpr int32_t kCallPromptSeconds = 2;

  TItemDorixServeur(TSocketDorix& session, int32_t parameter);
  ~TItemDorixServeur() override;

  void Event(uint8_t kind) override;
  bool Serve(std::string_view keyword, int32_t flag, std::string& answer, std::string_view line) override;
  bool AnswerPending() const override { return login_pending_; }

  void SetUser(TNod* user);
  TNod* User() const { return user_; }
  int32_t LastJournalId() const { return last_journal_id_; }

  // The command table, in order.
  static const char* const* Keywords(size_t& count);

 private:
  using THandler = void (TItemDorixServeur::*)(const dorix::TFields& f, std::string& a);
  struct TCommand {
    const char* Keyword;
    THandler Handler;
  };
  static const TCommand CommandTable[];

  // Rights of the session user.
  bool MayWrite() const;
  bool MayInstall() const;
  bool MayRead(TNod* resource) const;
  bool MayCommand(TNod* resource) const;
  uint8_t UserLevel() const;
  TAttribSet UserSet(int32_t id) const;
  void Status(std::string& a, uint8_t kind) const { dorix::AppendStatus(a, kind); }
  void UserEvent(TNod* node, int kind);
  void LoginStep();
  void LoginDone(std::string answer);
  void DropTransfer();
  void PromptStep();

  void OnAcces(const dorix::TFields& f, std::string& a);
  void OnIdent(const dorix::TFields& f, std::string& a);
  void OnSerie(const dorix::TFields& f, std::string& a);
  void OnMemoire(const dorix::TFields& f, std::string& a);
  void OnDirApp(const dorix::TFields& f, std::string& a);
  void OnClockRead(const dorix::TFields& f, std::string& a);
  void OnClockSet(const dorix::TFields& f, std::string& a);
  void OnHelp(const dorix::TFields& f, std::string& a);
  void OnRess(const dorix::TFields& f, std::string& a);
  void OnEtat(const dorix::TFields& f, std::string& a);
  void OnActif(const dorix::TFields& f, std::string& a);
  void OnTrace(const dorix::TFields& f, std::string& a);
  void OnTraceList(const dorix::TFields& f, std::string& a);
  void OnVar(const dorix::TFields& f, std::string& a);
  void OnGet(const dorix::TFields& f, std::string& a);
  void OnJournal(const dorix::TFields& f, std::string& a);
  void OnJrnl(const dorix::TFields& f, std::string& a);
  void OnEven(const dorix::TFields& f, std::string& a);
  void OnModem(const dorix::TFields& f, std::string& a);
  void OnApplic(const dorix::TFields& f, std::string& a);
  void OnBadge(const dorix::TFields& f, std::string& a);
  void OnResourceList(const dorix::TFields& f, std::string& a);
  void OnResourceProps(const dorix::TFields& f, std::string& a);
  void OnFileSave(const dorix::TFields& f, std::string& a);
  void OnFileLoad(const dorix::TFields& f, std::string& a);
  void OnGroupe(const dorix::TFields& f, std::string& a);
  void OnKeyLock(const dorix::TFields& f, std::string& a);

  std::string keyword_;  // the keyword being served, as the table spells it
  std::string line_;     // the line being served
  TNod* user_ = nullptr;
  TNod* pending_user_ = nullptr;  // a user being bound (its listener call sets user_)
  // The System user the connection gives without ACCES: reading and the journal only.
  bool system_by_default_ = false;
  TAttribSet journal_filter_{};
  int32_t last_journal_id_ = 0;
  bool journal_restart_ = false;
  bool journal_cursor_valid_ = false;
  std::unique_ptr<std::string> transfer_;
  std::string transfer_name_;
  size_t transfer_position_ = 0;
  bool publication_polled_ = false;
  bool call_prompt_ = true;
  int32_t prompt_at_ = 0;  // uptime of the next prompt
  int32_t modem_connected_count_ = 0;
  // login
  bool login_pending_ = false;
  std::string login_identity_;
  std::string login_password_;
  int login_failures_ = 0;
  std::string* sync_answer_ =
      nullptr;  // the answer of the line being served while a login is decided at once
  bool close_pending_ = false;
};
