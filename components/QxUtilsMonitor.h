// The SQL monitor channel: one-way messages from any number of client processes to one server
// process of the same user.
//
// A channel named N consists of
//   - the shared-memory object "/N.<uid>" (mode 0600) of capacity + 8 bytes: offset 0 the
//     server's process id, offset 4 the capacity (int32), offset 8 the payload of the current
//     message. The user id in the name keeps the channels of different users of the machine
//     apart; a block of that name that is not this user's own, or that others may open, is
//     never used;
//   - the server's Unix-domain socket "N.sock" in the per-user folder ($XDG_RUNTIME_DIR, else
//     /tmp/qx-<uid>; the folder must belong to the user and have no group or other rights).
// A client writes the payload into the block, connects to the socket, sends the payload length
// as an int32 and waits for the server's one-byte answer, which the server gives after its
// OnServerRecv handler has returned. The server accepts on a thread of its own and handles one
// message at a time.
//
// From writing the payload until the server has answered, a client holds an exclusive lock
// (flock) on its own descriptor of the block, so that two clients never overwrite each other's
// payload. The lock needs no file of its own and ends with the process, so nothing is left
// behind. Earlier versions locked a file "N.lock" in the per-user folder; opening a channel
// removes such a file when it is a plain file of this user that no process holds.
//
// A report never holds up its sender for long: every wait of a send (for the sender lock, the
// block's lock, the connection and the answer) ends kReportWaitMs after the send began, and the
// report is then dropped. A server that answers late is not gone: the client keeps the block
// locked (the server may still be reading the payload) until that answer arrives, which the next
// send waits for within its own time, and stays open. Only a server that can no longer be
// reached, hangs up without answering or is not the process the block names closes the client.
// The server waits for each peer's length at most kReportWaitMs, and serves the other peers
// meanwhile.
//
// No method raises: failures leave the channel closed or return -1.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Classes.h"

namespace qx {

// How long one report may take, in milliseconds, and how long the server waits for a peer.
inline constexpr int kReportWaitMs = 300;

// Receive event of the server role: the sender, the payload (valid only during the call) and the
// number of payload bytes.
using THWNDConnectOnRecv = std::function<void(TObject* oSender, void* pData, int32_t iLen)>;

class THWNDConnect : public TComponent {
 public:
  explicit THWNDConnect(TComponent* AOwner = nullptr);
  ~THWNDConnect() override;

  bool Server() const { return FServer; }
  void SetServer(bool Value);
  const std::string& FileMap() const { return FFileMap; }
  void SetFileMap(const std::string& Value);
  int32_t MaxSize() const { return FMaxSize; }
  void SetMaxSize(int32_t Value);
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  const THWNDConnectOnRecv& OnServerRecv() const { return FOnServerRecv; }
  void SetOnServerRecv(THWNDConnectOnRecv Value) { FOnServerRecv = std::move(Value); }

  // The server's identity: its own process id in the server role, the one read from the block
  // in the client role; 0 before any opening.
  int32_t Wnd() const { return FWnd; }

  // Client role only: sends Len bytes of Data (cut at the capacity) and waits until the server
  // has handled them. The number of bytes sent, or -1 (closed, server role, server gone).
  int32_t SendData(const void* Data, int32_t Len);

  // The per-user folder of the channel's socket: $XDG_RUNTIME_DIR when it is the user's private
  // folder, else /tmp/qx-<uid> (created when missing); empty when neither is a folder of the
  // user without group or other rights.
  static std::string ChannelFolder();

  // The name of the channel's shared-memory object: "/" + FileMap + "." + this user's id.
  std::string BlockName() const;

 private:
  struct ServerState;

  bool OpenServer();
  bool OpenClient();
  void CloseMapping();
  void ServerLoop(const std::shared_ptr<ServerState>& state);
  // Delivered: the server has answered. Dropped: the report could not be handed over in time.
  // Late: handed over, but the answer did not come in time. ServerGone: no server to hand it to.
  enum class TSendResult { Delivered, Dropped, Late, ServerGone };
  bool TakeBlock(std::chrono::steady_clock::time_point Deadline, TSendResult& Result);
  void ReleaseBlock();
  TSendResult Deliver(int32_t Len, std::chrono::steady_clock::time_point Deadline);
  static TSendResult AwaitAnswer(int Conn, std::chrono::steady_clock::time_point Deadline);
  bool DoMessage(const std::shared_ptr<ServerState>& state, int32_t len);

  bool FActive = false;
  bool FServer = false;
  int FMapHandle = -1;  // shared-memory descriptor
  std::string FFileMap;
  void* FView = nullptr;
  size_t FViewSize = 0;
  int32_t FMaxSize = 0;
  int32_t FWnd = 0;
  THWNDConnectOnRecv FOnServerRecv;

  std::string FSocketPath;  // server's socket
  int FPendingAnswer = -1;  // client role: connection of a report whose answer came late
  uint64_t FSocketDev = 0;  // server role: identity of the socket file it bound
  uint64_t FSocketIno = 0;
  std::shared_ptr<ServerState> FServerState;  // server role: listener and receiving thread
  std::timed_mutex FSendLock;                 // one send at a time from this object
};

// The first 1-based position at or after From where S holds Ch, or 0.
int32_t FindCharFrom(const std::string& S, char Ch, int32_t From);

}  // namespace qx
