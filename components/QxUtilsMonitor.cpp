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

// The folder is a real folder (not a link) of this user without group or other rights.
bool PrivateFolder(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The block of another user, or one that others may read, is never used.
bool PrivateObject(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads or writes exactly len bytes; false on end of stream or error.
bool ReadAll(int fd, void* buf, size_t len) {
  auto* p = static_cast<char*>(buf);
  while (len > 0) {
    ssize_t r = ::recv(fd, p, len, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    len -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t len) {
  const auto* p = static_cast<const char*>(buf);
  while (len > 0) {
    ssize_t r = ::send(fd, p, len, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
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

// Waits until fd is readable; false when the stop descriptor fired first or polling failed.
bool WaitReadable(int fd, int stopFd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Holds an exclusive lock on the channel's lock file for the lifetime of the object.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd_.Valid()) return;
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        fd_.Reset();
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_.Valid()) ::flock(fd_.Get(), LOCK_UN);
  }
  bool Locked() const { return fd_.Valid(); }

 private:
  Fd fd_;
};

}  // namespace

// What the receiving thread of a server uses; shared with the thread, so that a server closed
// from inside its own receive event does not pull the ground from under the thread.
struct THWNDConnect::ServerState {
  Fd listenFd;
  Fd stopFd;
  std::thread thread;
};

std::string THWNDConnect::ChannelFolder() {
  // A runtime folder that is not this user's own (a session inherited from another user, for
  // example) is passed over for the fallback, which is checked the same way.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
    std::string dir(xdg);
    if (PrivateFolder(dir)) return dir;
  }
  std::string dir = "/tmp/qx-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return PrivateFolder(dir) ? dir : std::string();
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
  FLockPath = dir + "/" + FFileMap + ".lock";

  // The block: a block of the same name left by an earlier server of this user is taken over.
  // It only ever grows, so that clients still mapping it at its old size stay within it.
  std::string shmName = "/" + FFileMap;
  FMapHandle = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
  state->listenFd.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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

void THWNDConnect::ServerLoop(const std::shared_ptr<ServerState>& state) {
  const int stopFd = state->stopFd.Get();
  for (;;) {
    if (!WaitReadable(state->listenFd.Get(), stopFd)) return;
    Fd conn(::accept4(state->listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn.Valid()) continue;
    if (!TrustedPeer(conn.Get(), 0)) continue;
    int32_t len = 0;
    if (!WaitReadable(conn.Get(), stopFd)) return;
    if (!ReadAll(conn.Get(), &len, sizeof len)) continue;
    if (!DoMessage(state, len)) return;
    const char answer = 1;
    WriteAll(conn.Get(), &answer, 1);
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
  FLockPath = dir + "/" + FFileMap + ".lock";

  std::string shmName = "/" + FFileMap;
  FMapHandle = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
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
  int32_t n = std::clamp(Len, 0, FMaxSize);
  bool delivered = false;
  {
    std::lock_guard<std::mutex> guard(FSendLock);
    // Held from writing the payload until the server has answered.
    FileLock lock(FLockPath);
    if (lock.Locked()) {
      if (Data != nullptr && n > 0) std::memcpy(static_cast<char*>(FView) + kHeaderSize, Data, n);
      Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_un addr{};
      char answer = 0;
      delivered = conn.Valid() && FillAddress(FSocketPath, addr) &&
                  ::connect(conn.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  TrustedPeer(conn.Get(), FWnd) && WriteAll(conn.Get(), &n, sizeof n) &&
                  ReadAll(conn.Get(), &answer, 1);
    }
  }
  if (delivered) return n;
  SetActive(false);
  return -1;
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
      ::shm_unlink(("/" + FFileMap).c_str());
    }
    FWnd = 0;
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
