// The SQL monitor channel: one-way messages from any number of client processes to one server
// process of the same user.
//
// A channel named N consists of
//   - the shared-memory object "/N" (mode 0600) of capacity + 8 bytes: offset 0 the server's
//     process id, offset 4 the capacity (int32), offset 8 the payload of the current message;
//   - the server's Unix-domain socket "N.sock" in the per-user folder ($XDG_RUNTIME_DIR, else
//     /tmp/qx-<uid>; the folder must belong to the user and have no group or other rights);
//   - the lock file "N.lock" beside it, which a client holds from writing the payload until the
//     server has answered, so that two clients never overwrite each other's payload.
// A client writes the payload into the block, connects to the socket, sends the payload length
// as an int32 and waits for the server's one-byte answer, which the server gives after its
// OnServerRecv handler has returned. The server accepts on a thread of its own and handles one
// message at a time.
//
// A report never holds up its sender for long: every wait of a send (for the sender lock, the
// lock file, the connection and the answer) ends kReportWaitMs after the send began, and the
// report is then dropped; a server that has not answered by then is taken as gone. The server
// waits for each peer's length at most as long, and serves the other peers meanwhile.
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

  // The per-user folder of the channel's socket and lock file: $XDG_RUNTIME_DIR when it is the
  // user's private folder, else /tmp/qx-<uid> (created when missing); empty when neither is a
  // folder of the user without group or other rights.
  static std::string ChannelFolder();

 private:
  struct ServerState;

  bool OpenServer();
  bool OpenClient();
  void CloseMapping();
  void ServerLoop(const std::shared_ptr<ServerState>& state);
  enum class TSendResult { Delivered, Dropped, ServerGone };
  TSendResult Deliver(int32_t Len, std::chrono::steady_clock::time_point Deadline);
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
  std::string FLockPath;    // clients' lock file
  uint64_t FSocketDev = 0;  // server role: identity of the socket file it bound
  uint64_t FSocketIno = 0;
  std::shared_ptr<ServerState> FServerState;  // server role: listener and receiving thread
  std::timed_mutex FSendLock;                 // one send at a time from this object
};

// The first 1-based position at or after From where S holds Ch, or 0.
int32_t FindCharFrom(const std::string& S, char Ch, int32_t From);

}  // namespace qx
