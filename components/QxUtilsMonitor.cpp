#include "components/QxUtilsMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "platform/WinApi.h"

namespace qx {

namespace {

constexpr int32_t kHeaderSize = 8;
constexpr int32_t kDefaultMaxSize = 1024;

// A file descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  bool Valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A channel name must be usable both as a shared-memory name and as a file name in the
// channel folder: not empty, no "/" and no NUL, not "." or "..", and short enough for a socket
// address.
bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
  return name.size() <= 80;
}

// The block of another user, or one that others may open, is never used.
bool PrivateObject(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, 0 once it has passed.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<int64_t>(left, INT32_MAX)) : 0;
}

// Waits until fd has one of the events; false when the deadline passed first or polling failed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, MsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Writes exactly len bytes to a non-blocking socket before the deadline.
bool WriteAll(int fd, const void* buf, size_t len, Clock::time_point deadline) {
  const auto* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t r = ::send(fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (r <= 0) return false;
    p += r;
    len -= static_cast<size_t>(r);
  }
  return true;
}

// The peer of a connected socket runs as this user (and, when pid is not 0, is that process).
bool TrustedPeer(int fd, int32_t pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid() && (pid == 0 || cred.pid == pid);
}

// Removes the lock file "N.lock" that earlier versions left in the channel folder, when it is a
// plain file of this user with no other name and no process holds its lock. The folder is the
// user's private one, so the file cannot be swapped between the check and the removal.
void RemoveOldLockFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return;
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
    ::unlink(path.c_str());
}

}  // namespace

// What the receiving thread of a server uses; shared with the thread, so that a server closed
// from inside its own receive event does not pull the ground from under the thread.
struct THWNDConnect::ServerState {
  Fd listenFd;
  Fd stopFd;
  std::thread thread;
};

std::string THWNDConnect::ChannelFolder() {
  return UserRuntimeFolder();
}

std::string THWNDConnect::BlockName() const {
  return "/" + FFileMap + "." + std::to_string(::geteuid());
}

THWNDConnect::THWNDConnect(TComponent* AOwner)
    : TComponent(AOwner), FFileMap("HWNDConnect"), FMaxSize(kDefaultMaxSize) {}

THWNDConnect::~THWNDConnect() {
  SetActive(false);
}

void THWNDConnect::SetActive(bool Value) {
  if (Value == FActive) return;
  if (!Value) {
    CloseMapping();
    FActive = false;
    return;
  }
  bool opened = FServer ? OpenServer() : OpenClient();
  if (!opened) {
    CloseMapping();
    return;
  }
  FActive = true;
}

// The writers below close and reopen an open channel under the new setting; a reopening that
// fails leaves the channel closed without a report.
void THWNDConnect::SetServer(bool Value) {
  if (Value == FServer) return;
  if (FActive) {
    SetActive(false);
    FServer = Value;
    SetActive(true);
  } else {
    FServer = Value;
  }
}

void THWNDConnect::SetFileMap(const std::string& Value) {
  if (Value == FFileMap) return;
  if (FActive) {
    SetActive(false);
    FFileMap = Value;
    SetActive(true);
  } else {
    FFileMap = Value;
  }
}

void THWNDConnect::SetMaxSize(int32_t Value) {
  // A client always takes the capacity from the block.
  if (Value == FMaxSize || !FServer) return;
  if (FActive) {
    SetActive(false);
    FMaxSize = Value;
    SetActive(true);
  } else {
    FMaxSize = Value;
  }
}

bool THWNDConnect::OpenServer() {
  if (!ValidName(FFileMap) || FMaxSize < 0 || FMaxSize > INT32_MAX - kHeaderSize) return false;
  std::string dir = ChannelFolder();
  if (dir.empty()) return false;
  FSocketPath = dir + "/" + FFileMap + ".sock";
  RemoveOldLockFile(dir + "/" + FFileMap + ".lock");

  // The block: a block of the same name left by an earlier server of this user is taken over.
  // It only ever grows, so that clients still mapping it at its old size stay within it.
  FMapHandle = ::shm_open(BlockName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FMapHandle < 0 || !PrivateObject(FMapHandle)) return false;
  struct stat st {};
  if (::fstat(FMapHandle, &st) != 0) return false;
  const size_t size = static_cast<size_t>(FMaxSize) + kHeaderSize;
  if (static_cast<size_t>(st.st_size) < size &&
      ::ftruncate(FMapHandle, static_cast<off_t>(size)) != 0)
    return false;
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FMapHandle, 0);
  if (view == MAP_FAILED) return false;
  FView = view;
  FViewSize = size;

  // The "window": a listening socket in the private folder, replacing a stale one.
  auto state = std::make_shared<ServerState>();
  state->listenFd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  state->stopFd.Reset(::eventfd(0, EFD_CLOEXEC));
  sockaddr_un addr{};
  if (!state->listenFd.Valid() || !state->stopFd.Valid() || !FillAddress(FSocketPath, addr))
    return false;
  ::unlink(FSocketPath.c_str());
  if (::bind(state->listenFd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return false;
  if (::lstat(FSocketPath.c_str(), &st) != 0) return false;
  FSocketDev = st.st_dev;
  FSocketIno = st.st_ino;
  if (::listen(state->listenFd.Get(), 16) != 0) {
    ::unlink(FSocketPath.c_str());
    return false;
  }

  FWnd = static_cast<int32_t>(::getpid());
  auto* header = static_cast<int32_t*>(FView);
  header[0] = FWnd;
  header[1] = FMaxSize;

  FServerState = state;
  state->thread = std::thread([this, state] { ServerLoop(state); });
  return true;
}

// Serves the peers one message at a time. Each peer that has connected has kReportWaitMs to
// send its length; a peer that sends nothing, or only part of it, is dropped then, and the
// others are served meanwhile.
void THWNDConnect::ServerLoop(const std::shared_ptr<ServerState>& state) {
  constexpr size_t kMaxPeers = 64;
  struct Peer {
    std::unique_ptr<Fd> fd;
    Clock::time_point deadline;
    int32_t len = 0;
    size_t got = 0;  // bytes of len read so far
  };
  std::vector<Peer> peers;
  const int stopFd = state->stopFd.Get();
  const int listenFd = state->listenFd.Get();
  for (;;) {
    std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
    Clock::time_point next = Clock::time_point::max();
    for (const Peer& p : peers) {
      fds.push_back({p.fd->Get(), POLLIN, 0});
      next = std::min(next, p.deadline);
    }
    int r = ::poll(fds.data(), fds.size(), next == Clock::time_point::max() ? -1 : MsLeft(next));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[0].revents != 0) return;
    // Peers first, in the order they came; each finished or late one leaves the list.
    std::vector<Peer> waiting;
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& p = peers[i];
      if (fds[i + 2].revents != 0) {
        ssize_t n = ::recv(p.fd->Get(), reinterpret_cast<char*>(&p.len) + p.got,
                           sizeof p.len - p.got, MSG_DONTWAIT);
        if (n == 0) continue;  // the peer went away
        if (n < 0 && errno != EAGAIN && errno != EINTR) continue;
        if (n > 0) p.got += static_cast<size_t>(n);
        if (p.got == sizeof p.len) {
          if (!DoMessage(state, p.len)) return;
          const char answer = 1;
          WriteAll(p.fd->Get(), &answer, 1,
                   Clock::now() + std::chrono::milliseconds(kReportWaitMs));
          continue;
        }
      }
      if (Clock::now() < p.deadline) waiting.push_back(std::move(p));
    }
    peers = std::move(waiting);
    if (fds[1].revents != 0) {
      auto conn =
          std::make_unique<Fd>(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn->Valid() || !TrustedPeer(conn->Get(), 0)) continue;
      if (peers.size() >= kMaxPeers) peers.erase(peers.begin());
      peers.push_back({std::move(conn), Clock::now() + std::chrono::milliseconds(kReportWaitMs)});
    }
  }
}

bool THWNDConnect::DoMessage(const std::shared_ptr<ServerState>& state, int32_t len) {
  // The stop request is checked again here: a server closed meanwhile no longer has its block.
  pollfd stop{state->stopFd.Get(), POLLIN, 0};
  if (::poll(&stop, 1, 0) != 0) return false;
  // The length comes from another process: it never reaches beyond the block.
  len = std::clamp(len, 0, FMaxSize);
  if (FOnServerRecv) {
    try {
      FOnServerRecv(this, static_cast<char*>(FView) + kHeaderSize, len);
    } catch (...) {
      // The receive event runs on the channel's own thread; a failure there ends that message only.
    }
  }
  return true;
}

bool THWNDConnect::OpenClient() {
  if (!ValidName(FFileMap)) return false;
  std::string dir = ChannelFolder();
  if (dir.empty()) return false;
  FSocketPath = dir + "/" + FFileMap + ".sock";
  RemoveOldLockFile(dir + "/" + FFileMap + ".lock");

  FMapHandle = ::shm_open(BlockName().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (FMapHandle < 0 || !PrivateObject(FMapHandle)) return false;
  struct stat st {};
  if (::fstat(FMapHandle, &st) != 0 || st.st_size < kHeaderSize) return false;
  int32_t header[2] = {0, 0};
  if (::pread(FMapHandle, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
    return false;
  if (header[1] < 0 || static_cast<int64_t>(header[1]) + kHeaderSize > st.st_size) return false;
  const size_t size = static_cast<size_t>(header[1]) + kHeaderSize;
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FMapHandle, 0);
  if (view == MAP_FAILED) return false;
  FView = view;
  FViewSize = size;
  FWnd = header[0];
  FMaxSize = header[1];
  return true;
}

int32_t THWNDConnect::SendData(const void* Data, int32_t Len) {
  if (!FActive || FServer) return -1;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReportWaitMs);
  int32_t n = std::clamp(Len, 0, FMaxSize);
  TSendResult result = TSendResult::Dropped;
  {
    std::unique_lock<std::timed_mutex> guard(FSendLock, deadline);
    if (guard.owns_lock() && TakeBlock(deadline, result)) {
      if (Data != nullptr && n > 0) std::memcpy(static_cast<char*>(FView) + kHeaderSize, Data, n);
      result = Deliver(n, deadline);
      // After a late answer the block stays locked until the answer has come.
      if (result != TSendResult::Late) ReleaseBlock();
    }
  }
  if (result == TSendResult::Delivered) return n;
  if (result == TSendResult::ServerGone) SetActive(false);
  return -1;
}

// Locks the block for writing a payload before the deadline: true when it is held; otherwise
// Result says why the report is not sent (Dropped or ServerGone). When the answer to an earlier
// report is still due, the block is held already and is free for this report once that answer
// has come.
bool THWNDConnect::TakeBlock(Clock::time_point Deadline, TSendResult& Result) {
  if (FPendingAnswer >= 0) {
    TSendResult answer = AwaitAnswer(FPendingAnswer, Deadline);
    if (answer == TSendResult::Late) {
      Result = TSendResult::Dropped;
      return false;
    }
    ::close(FPendingAnswer);
    FPendingAnswer = -1;
    if (answer == TSendResult::Delivered) return true;
    ReleaseBlock();
    Result = answer;
    return false;
  }
  while (::flock(FMapHandle, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= Deadline) {
      Result = TSendResult::Dropped;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void THWNDConnect::ReleaseBlock() {
  ::flock(FMapHandle, LOCK_UN);
}

// Connects to the server, sends the length and waits for the answer, all before the deadline.
// A server that cannot be reached or is not the one of the block is gone; a full queue of
// connections only drops this report. When the answer does not come in time, the connection is
// kept for it (Late).
THWNDConnect::TSendResult THWNDConnect::Deliver(int32_t Len, Clock::time_point Deadline) {
  Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un addr{};
  if (!conn.Valid() || !FillAddress(FSocketPath, addr)) return TSendResult::ServerGone;
  while (::connect(conn.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (Clock::now() >= Deadline) return TSendResult::Dropped;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (errno != EINPROGRESS || !WaitFor(conn.Get(), POLLOUT, Deadline))
      return TSendResult::ServerGone;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(conn.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return TSendResult::ServerGone;
    break;
  }
  if (!TrustedPeer(conn.Get(), FWnd) || !WriteAll(conn.Get(), &Len, sizeof Len, Deadline))
    return TSendResult::ServerGone;
  TSendResult answer = AwaitAnswer(conn.Get(), Deadline);
  if (answer == TSendResult::Late) FPendingAnswer = conn.Release();
  return answer;
}

// Waits for the server's one-byte answer on Conn: Delivered when it came, Late when the deadline
// passed first, ServerGone when the server hung up or the connection failed.
THWNDConnect::TSendResult THWNDConnect::AwaitAnswer(int Conn, Clock::time_point Deadline) {
  char answer = 0;
  for (;;) {
    ssize_t r = ::recv(Conn, &answer, 1, MSG_DONTWAIT);
    if (r == 1) return TSendResult::Delivered;
    if (r == 0 || (errno != EAGAIN && errno != EINTR)) return TSendResult::ServerGone;
    if (!WaitFor(Conn, POLLIN, Deadline)) return TSendResult::Late;
  }
}

void THWNDConnect::CloseMapping() {
  if (FServerState) {
    std::shared_ptr<ServerState> state = std::move(FServerState);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(state->stopFd.Get(), &one, sizeof one);
    if (state->thread.get_id() == std::this_thread::get_id())
      state->thread.detach();  // closed from inside the receive event; the thread ends by itself
    else if (state->thread.joinable())
      state->thread.join();
    // Only the server that still owns the names removes them; a later server may have taken them.
    struct stat st {};
    if (::lstat(FSocketPath.c_str(), &st) == 0 && st.st_dev == FSocketDev &&
        st.st_ino == FSocketIno) {
      ::unlink(FSocketPath.c_str());
      ::shm_unlink(BlockName().c_str());
    }
    FWnd = 0;
  }
  if (FPendingAnswer >= 0) {
    ::close(FPendingAnswer);
    FPendingAnswer = -1;
  }
  if (FView != nullptr) {
    ::munmap(FView, FViewSize);
    FView = nullptr;
    FViewSize = 0;
  }
  if (FMapHandle >= 0) {
    ::close(FMapHandle);
    FMapHandle = -1;
  }
}

int32_t FindCharFrom(const std::string& S, char Ch, int32_t From) {
  if (From < 1) From = 1;
  if (static_cast<size_t>(From) > S.size()) return 0;
  size_t pos = S.find(Ch, static_cast<size_t>(From - 1));
  return pos == std::string::npos ? 0 : static_cast<int32_t>(pos + 1);
}

// ---- Monitor client of the connection layer -------------------------------------------------

void TQxDbBase::SQLM_Query(TQxDsBase* DsBase, const std::string& SQL) {
  try {
    SQLM_SendQuery(DsBase, false, nullptr, SQL);
  }
  QX_TRAIL_END("TQxDbBase.SQLM_Query")
}

void TQxDbBase::SQLM_PreparedQuery(TQxDsBase* DsBase, SQLDA* Sqlda, const std::string& SQL) {
  try {
    SQLM_SendQuery(DsBase, true, Sqlda, SQL);
  }
  QX_TRAIL_END("TQxDbBase.SQLM_PreparedQuery")
}

void TQxDbBase::SQLM_SendQuery(TQxDsBase* DsBase, bool Prepared, SQLDA* Sqlda,
                               const std::string& SQL) {
  try {
    if (!FMonitor || !FMonitor->Active()) return;
    std::string text = SQL;
    if (DsBase != nullptr && Sqlda != nullptr && Sqlda->sqln > 0) {
      std::vector<int32_t> marks;
      for (int32_t p = FindCharFrom(SQL, '?', 1); p != 0; p = FindCharFrom(SQL, '?', p + 1))
        marks.push_back(p);
      if (!marks.empty()) {
        // Values by position; a mark without an input variable (a "?" inside a literal, for
        // example) stays as it is.
        const SQLDA* in = DsBase->FSqldaIn;
        text.clear();
        int32_t from = 1;
        for (size_t i = 0; i < marks.size(); ++i) {
          text.append(SQL, static_cast<size_t>(from - 1), static_cast<size_t>(marks[i] - from));
          if (in != nullptr && static_cast<int32_t>(i) < in->sqld) {
            Variant value;
            DsBase->GetSQLDABuf(false, false, static_cast<int32_t>(i), false, nullptr, &value,
                                GetTranslatorNum());
            if (VarIsNull(value)) {
              text += "Null";
            } else {
              text += '\'';
              text += QxVarToStr(value);
              text += '\'';
            }
          } else {
            text += '?';
          }
          from = marks[i] + 1;
        }
        text.append(SQL, static_cast<size_t>(from - 1));
      }
    }
    text.insert(text.begin(), Prepared ? '+' : '-');
    FMonitor->SendData(text.c_str(), static_cast<int32_t>(text.size() + 1));
  }
  QX_TRAIL_END("TQxDbBase.SQLM_SendQuery")
}

}  // namespace qx
