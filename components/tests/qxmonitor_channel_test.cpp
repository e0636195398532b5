// The SQL monitor channel THWNDConnect: a server and its clients in this process, in child
// processes, the block's guard against clients that send at the same moment, late answers, what
// a channel leaves behind and blocks that are not this user's own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/QxUtilsMonitor.h"

namespace qx {
namespace {

// A channel name of its own for each test, so that parallel test runs never meet.
std::string UniqueName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("qxtest_") + info->name() + "_" + std::to_string(getpid());
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entries of a folder whose names begin with prefix.
std::vector<std::string> EntriesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name).starts_with(prefix)) found.push_back(e->d_name);
    closedir(dir);
  }
  return found;
}

// Files of another user can be made only by root; as any other user those cases are skipped.
constexpr uid_t kOtherUser = 65534;
bool CanMakeFilesOfAnotherUser() {
  return geteuid() == 0;
}

// Makes the shared-memory object shmName as another program would: of the given mode, with a
// header that names process pid and a capacity of 1024 bytes. Returns its descriptor.
int MakeBlock(const std::string& shmName, mode_t mode, int32_t pid) {
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  const int32_t header[2] = {pid, 1024};
  if (fd < 0 || fchmod(fd, mode) != 0 || ftruncate(fd, 1024 + 8) != 0 ||
      pwrite(fd, header, sizeof header, 0) != ssize_t(sizeof header))
    ADD_FAILURE() << "cannot make the block " << shmName;
  return fd;
}

int32_t BlockPid(int fd) {
  int32_t pid = 0;
  return pread(fd, &pid, sizeof pid, 0) == ssize_t(sizeof pid) ? pid : 0;
}

// Runs `child` in a forked process (before this process starts any thread of its own) and
// returns its process id; the child ends with exit code 0 when `child` returns true.
template <typename F>
pid_t Fork(F child) {
  pid_t pid = fork();
  if (pid == 0) _exit(child() ? 0 : 1);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Collects what a server receives.
class Inbox {
 public:
  void Add(const void* data, int32_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
    changed_.notify_all();
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return messages_.size() >= count; });
    return messages_;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

class MonitorChannel : public ::testing::Test {
 protected:
  MonitorChannel() { EXPECT_EQ(pipe(go_), 0); }
  ~MonitorChannel() override {
    close(go_[0]);
    close(go_[1]);
  }
  // Forks a child that runs `child` once Go lets it, so that the fork comes before the server
  // starts its thread and the child still finds the server.
  template <typename F>
  pid_t ForkOnGo(F child) {
    return Fork([&] {
      char c;
      return read(go_[0], &c, 1) == 1 && child();
    });
  }
  void Go(int children = 1) {
    for (int i = 0; i < children; ++i) ASSERT_EQ(write(go_[1], "g", 1), 1);
  }
  void StartServer(int32_t maxSize = 1024) {
    server.SetServer(true);
    server.SetFileMap(name);
    server.SetMaxSize(maxSize);
    server.SetOnServerRecv([this](TObject* sender, void* data, int32_t len) {
      EXPECT_EQ(sender, &server);
      inbox.Add(data, len);
    });
    server.SetActive(true);
    ASSERT_TRUE(server.Active());
  }
  void OpenClient(THWNDConnect& client) {
    client.SetFileMap(name);
    client.SetActive(true);
  }
  int32_t Send(THWNDConnect& client, const std::string& text) {
    return client.SendData(text.data(), static_cast<int32_t>(text.size()));
  }

  std::string name = UniqueName();
  Inbox inbox;
  THWNDConnect server;
  int go_[2] = {-1, -1};
};

TEST_F(MonitorChannel, NewComponentIsAClosedClientOf1024Bytes) {
  THWNDConnect c;
  EXPECT_FALSE(c.Server());
  EXPECT_FALSE(c.Active());
  EXPECT_EQ(c.FileMap(), "HWNDConnect");
  EXPECT_EQ(c.MaxSize(), 1024);
  EXPECT_EQ(c.SendData("x", 1), -1);
}

TEST_F(MonitorChannel, ClientMessageReachesTheServerBeforeSendReturns) {
  StartServer();
  THWNDConnect client;
  OpenClient(client);
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(client.Wnd(), getpid());
  const std::string text("-select 1\0", 10);
  EXPECT_EQ(Send(client, text), 10);
  // SendData returns only after the server's event has run.
  EXPECT_EQ(inbox.Messages(), std::vector<std::string>{text});
  EXPECT_EQ(Send(client, "+second"), 7);
  EXPECT_EQ(inbox.Messages().back(), "+second");
}

TEST_F(MonitorChannel, NoServerLeavesTheClientClosed) {
  THWNDConnect client;
  OpenClient(client);
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(Send(client, "lost"), -1);
}

TEST_F(MonitorChannel, ServerRoleDoesNotSend) {
  StartServer();
  EXPECT_EQ(Send(server, "x"), -1);
}

TEST_F(MonitorChannel, MessageIsCutAtTheServersCapacity) {
  StartServer(16);
  THWNDConnect client;
  client.SetMaxSize(4);  // a client takes the capacity from the block
  EXPECT_EQ(client.MaxSize(), 1024);
  OpenClient(client);
  EXPECT_EQ(client.MaxSize(), 16);
  client.SetMaxSize(100);
  EXPECT_EQ(client.MaxSize(), 16);
  const std::string fits(15, 'a');
  EXPECT_EQ(Send(client, fits + '\0'), 16);
  EXPECT_EQ(Send(client, fits + "b\0"), 16);
  EXPECT_EQ(client.SendData(nullptr, -5), 0);
  const auto messages = inbox.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], fits + '\0');
  EXPECT_EQ(messages[1], fits + 'b');
  EXPECT_EQ(messages[2], "");
}

TEST_F(MonitorChannel, ServerThatWentAwayClosesTheClient) {
  StartServer();
  THWNDConnect client;
  OpenClient(client);
  ASSERT_TRUE(client.Active());
  server.SetActive(false);
  EXPECT_EQ(Send(client, "lost"), -1);
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(Send(client, "lost too"), -1);
  // Opening again finds no server either.
  client.SetActive(true);
  EXPECT_FALSE(client.Active());
  EXPECT_TRUE(inbox.Messages().empty());
}

TEST_F(MonitorChannel, RenamedServerNoLongerReachesClientsOfTheOldName) {
  StartServer();
  const std::string newName = name + "_new";
  server.SetFileMap(newName);
  ASSERT_TRUE(server.Active());
  THWNDConnect oldClient;
  OpenClient(oldClient);
  EXPECT_FALSE(oldClient.Active());
  THWNDConnect newClient;
  newClient.SetFileMap(newName);
  newClient.SetActive(true);
  ASSERT_TRUE(newClient.Active());
  EXPECT_EQ(Send(newClient, "hello"), 5);
  EXPECT_EQ(inbox.Messages(), std::vector<std::string>{"hello"});
}

TEST_F(MonitorChannel, ServerReopensUnderANewCapacityOrRole) {
  StartServer(64);
  server.SetMaxSize(32);
  ASSERT_TRUE(server.Active());
  THWNDConnect client;
  OpenClient(client);
  EXPECT_EQ(client.MaxSize(), 32);
  EXPECT_EQ(Send(client, std::string(40, 'z')), 32);
  // Turned into a client while open, it reopens as a client and finds no server of its name.
  server.SetServer(false);
  EXPECT_FALSE(server.Active());
}

TEST_F(MonitorChannel, BlockAndFolderArePrivateToTheUser) {
  StartServer();
  const std::string shm = "/dev/shm" + server.BlockName();
  struct stat st {};
  ASSERT_EQ(stat(shm.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 1024 + 8);
  const std::string folder = THWNDConnect::ChannelFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(st.st_uid, geteuid());
  // Closing the server removes its names.
  server.SetActive(false);
  EXPECT_NE(stat(shm.c_str(), &st), 0);
}

TEST(MonitorFolder, RuntimeFolderOfAnotherKindIsPassedOver) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved != nullptr ? saved : "";
  char pattern[] = "/tmp/qxtest-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string runtime = pattern;
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(THWNDConnect::ChannelFolder(), runtime);
  chmod(runtime.c_str(), 0755);  // readable by others: not private
  EXPECT_EQ(THWNDConnect::ChannelFolder(), "/tmp/qx-" + std::to_string(geteuid()));
  rmdir(runtime.c_str());
  if (saved != nullptr)
    setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(MonitorChannel, BlockReadableByOthersIsRefused) {
  StartServer();
  ASSERT_EQ(chmod(("/dev/shm" + server.BlockName()).c_str(), 0644), 0);
  THWNDConnect client;
  OpenClient(client);
  EXPECT_FALSE(client.Active());
}

// A block under this user's name that someone else made (another user who knows the name, or a
// block others may write) is neither taken over by a server nor used by a client.
TEST_F(MonitorChannel, ABlockThatIsNotThisUsersOwnIsNeverUsed) {
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
  };
  const Case cases[] = {{"open to others", 0666, false},
                        {"readable by the group", 0640, false},
                        {"of another user", 0600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherOwner && !CanMakeFilesOfAnotherUser()) continue;
    THWNDConnect s;
    s.SetServer(true);
    s.SetFileMap(name);
    const std::string shmName = s.BlockName();
    const int fd = MakeBlock(shmName, c.mode, 4242);
    if (c.otherOwner) {
      ASSERT_EQ(fchown(fd, kOtherUser, kOtherUser), 0);
    }
    s.SetActive(true);
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(BlockPid(fd), 4242);  // not written into
    THWNDConnect client;
    OpenClient(client);
    EXPECT_FALSE(client.Active());
    close(fd);
    shm_unlink(shmName.c_str());
  }
}

TEST_F(MonitorChannel, ABlockOfAnotherUserIsRefusedByTheClient) {
  if (!CanMakeFilesOfAnotherUser()) GTEST_SKIP() << "needs root to give the block away";
  StartServer();
  ASSERT_EQ(chown(("/dev/shm" + server.BlockName()).c_str(), kOtherUser, kOtherUser), 0);
  THWNDConnect client;
  OpenClient(client);
  EXPECT_FALSE(client.Active());
}

// The block names the process that must answer at the socket; a report is never handed to
// another one.
TEST_F(MonitorChannel, ABlockThatNamesAnotherProcessGetsNoReport) {
  StartServer();
  THWNDConnect client;
  const int fd = shm_open(server.BlockName().c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  const int32_t other = getppid();
  ASSERT_EQ(pwrite(fd, &other, sizeof other, 0), ssize_t(sizeof other));
  OpenClient(client);
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(Send(client, "-to whom"), -1);
  EXPECT_FALSE(client.Active());
  EXPECT_TRUE(inbox.Messages().empty());
  close(fd);
}

// Each user's channel has a block of its own: a block under the bare channel name, as another
// user of the machine may hold it, does not keep this user's server and clients apart.
TEST_F(MonitorChannel, ABlockUnderTheBareNameDoesNotStopTheChannel) {
  const std::string bare = "/" + name;
  const int fd = MakeBlock(bare, 0666, 1);
  if (CanMakeFilesOfAnotherUser()) {
    ASSERT_EQ(fchown(fd, kOtherUser, kOtherUser), 0);
  }
  StartServer();
  EXPECT_NE(server.BlockName(), bare);
  THWNDConnect client;
  OpenClient(client);
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(Send(client, "-mine"), 5);
  EXPECT_EQ(inbox.Messages(), std::vector<std::string>{"-mine"});
  EXPECT_EQ(BlockPid(fd), 1);
  close(fd);
  shm_unlink(bare.c_str());
}

// Senders and a crashed sender leave no file behind: once server and clients have closed,
// neither the folder nor the shared memory holds anything of the channel.
TEST_F(MonitorChannel, NothingOfAClosedChannelStaysBehind) {
  const pid_t crashed = ForkOnGo([&] {
    auto* client = new THWNDConnect;  // never closed: the process ends as if it crashed
    client->SetFileMap(name);
    client->SetActive(true);
    if (client->SendData("-crash", 6) != 6) return false;
    _exit(0);
  });
  StartServer();
  Go();
  EXPECT_EQ(WaitExit(crashed), 0);
  THWNDConnect first, second;
  OpenClient(first);
  OpenClient(second);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Send(first, "-one"), 4);
    EXPECT_EQ(Send(second, "-two"), 4);
  }
  const std::string folder = THWNDConnect::ChannelFolder();
  EXPECT_EQ(EntriesStartingWith(folder, name), std::vector<std::string>{name + ".sock"});
  first.SetActive(false);
  second.SetActive(false);
  server.SetActive(false);
  EXPECT_EQ(inbox.Messages().size(), 7u);
  EXPECT_TRUE(EntriesStartingWith(folder, name).empty());
  EXPECT_TRUE(EntriesStartingWith("/dev/shm", name).empty());
}

// Earlier versions left a lock file "<name>.lock" in the folder. Opening the channel removes it
// when it is a plain file of this user that no process holds; anything else stays.
TEST_F(MonitorChannel, OpeningRemovesAStaleLockFileOnly) {
  const std::string folder = THWNDConnect::ChannelFolder();
  ASSERT_FALSE(folder.empty());
  const std::string lock = folder + "/" + name + ".lock";
  const std::string other = folder + "/" + name + ".other";
  std::vector<int> held;  // descriptors kept open while the channel opens
  auto makeFile = [&](const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    return fd;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    bool removed;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"left by a process that died holding it",
       [&] {
         const pid_t dead = Fork([&] {
           int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
           return fd >= 0 && flock(fd, LOCK_EX) == 0;  // ends without unlocking
         });
         EXPECT_EQ(WaitExit(dead), 0);
       },
       true},
      {"held by a live process",
       [&] {
         held.push_back(makeFile(lock));
         EXPECT_EQ(flock(held.back(), LOCK_EX), 0);
       },
       false},
      {"a link to another file",
       [&] {
         close(makeFile(other));
         EXPECT_EQ(symlink(other.c_str(), lock.c_str()), 0);
       },
       false},
      {"a file with a second name",
       [&] {
         close(makeFile(lock));
         EXPECT_EQ(link(lock.c_str(), other.c_str()), 0);
       },
       false},
      {"a folder", [&] { mkdir(lock.c_str(), 0700); }, false},
      {"of another user",
       [&] {
         int fd = makeFile(lock);
         EXPECT_EQ(fchown(fd, kOtherUser, kOtherUser), 0);
         close(fd);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !CanMakeFilesOfAnotherUser()) continue;
    c.make();
    ASSERT_TRUE(Exists(lock));
    const bool otherMade = Exists(other);
    for (bool asServer : {false, true}) {
      THWNDConnect channel;
      channel.SetServer(asServer);
      channel.SetFileMap(name);
      channel.SetActive(true);
      EXPECT_EQ(channel.Active(), asServer);
      EXPECT_EQ(Exists(lock), !c.removed) << (asServer ? "server" : "client");
    }
    EXPECT_EQ(Exists(other), otherMade);  // what a link leads to is left alone
    for (int fd : held) close(fd);
    held.clear();
    unlink(lock.c_str());
    rmdir(lock.c_str());
    unlink(other.c_str());
  }
}

TEST_F(MonitorChannel, NamesThatAreNoPlainFileNameAreRefused) {
  for (const std::string& bad :
       {std::string(""), std::string("a/b"), std::string(".."), std::string(200, 'n')}) {
    THWNDConnect s;
    s.SetServer(true);
    s.SetFileMap(bad);
    s.SetActive(true);
    EXPECT_FALSE(s.Active()) << bad;
  }
}

TEST_F(MonitorChannel, FailingReceiveEventStillAnswersTheClient) {
  server.SetServer(true);
  server.SetFileMap(name);
  server.SetOnServerRecv([](TObject*, void*, int32_t) { throw std::runtime_error("handler"); });
  server.SetActive(true);
  THWNDConnect client;
  OpenClient(client);
  EXPECT_EQ(Send(client, "one"), 3);
  EXPECT_EQ(Send(client, "two"), 3);
  EXPECT_TRUE(client.Active());
}

TEST_F(MonitorChannel, ServerClosedFromItsOwnEvent) {
  server.SetServer(true);
  server.SetFileMap(name);
  server.SetOnServerRecv([this](TObject*, void*, int32_t) { server.SetActive(false); });
  server.SetActive(true);
  THWNDConnect client;
  OpenClient(client);
  EXPECT_EQ(Send(client, "bye"), 3);
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(Send(client, "gone"), -1);
}

TEST_F(MonitorChannel, ClientInAnotherProcess) {
  const pid_t child = ForkOnGo([&] {
    THWNDConnect client;
    client.SetFileMap(name);
    client.SetActive(true);
    return client.SendData("-from child", 12) == 12;
  });
  StartServer();
  Go();
  EXPECT_EQ(WaitExit(child), 0);
  EXPECT_EQ(inbox.Messages(), std::vector<std::string>{std::string("-from child\0", 12)});
}

TEST_F(MonitorChannel, ServerInAnotherProcessThatExits) {
  int ready[2], quit[2], got[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(quit), 0);
  ASSERT_EQ(pipe(got), 0);
  const pid_t child = Fork([&] {
    THWNDConnect s;
    s.SetServer(true);
    s.SetFileMap(name);
    s.SetOnServerRecv([&](TObject*, void* data, int32_t len) {
      if (write(got[1], data, static_cast<size_t>(len)) != len) _exit(3);
    });
    s.SetActive(true);
    if (write(ready[1], s.Active() ? "y" : "n", 1) != 1) return false;
    char c;
    return read(quit[0], &c, 1) == 1;
  });
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  THWNDConnect client;
  OpenClient(client);
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(client.Wnd(), child);
  EXPECT_EQ(Send(client, "+abc"), 4);
  char buf[4] = {};
  ASSERT_EQ(read(got[0], buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "+abc");
  ASSERT_EQ(write(quit[1], "q", 1), 1);
  EXPECT_EQ(WaitExit(child), 0);
  EXPECT_EQ(Send(client, "lost"), -1);
  EXPECT_FALSE(client.Active());
  for (int fd : {ready[0], ready[1], quit[0], quit[1], got[0], got[1]}) close(fd);
}

TEST_F(MonitorChannel, TwoClientsSendingAtOnceNeverOverwriteAPayloadBeingRead) {
  // Each client fills its whole message with one letter of its own; the server looks at each
  // payload twice, the second time after a pause, and counts payloads that changed meanwhile.
  constexpr int kClients = 2;
  constexpr int kMessages = 40;
  constexpr int32_t kSize = 512;
  std::vector<pid_t> children;
  for (int i = 0; i < kClients; ++i) {
    children.push_back(ForkOnGo([&, i] {
      THWNDConnect client;
      client.SetFileMap(name);
      client.SetActive(true);
      const std::string payload(kSize, static_cast<char>('a' + i));
      for (int m = 0; m < kMessages; ++m)
        if (client.SendData(payload.data(), kSize) != kSize) return false;
      return true;
    }));
  }
  std::atomic<int> torn{0};
  std::atomic<int> received{0};
  server.SetServer(true);
  server.SetFileMap(name);
  server.SetMaxSize(kSize);
  server.SetOnServerRecv([&](TObject*, void* data, int32_t len) {
    const std::string first(static_cast<const char*>(data), static_cast<size_t>(len));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    const std::string second(static_cast<const char*>(data), static_cast<size_t>(len));
    if (first != second || first != std::string(kSize, first[0])) ++torn;
    ++received;
  });
  server.SetActive(true);
  ASSERT_TRUE(server.Active());
  Go(kClients);
  for (pid_t child : children) EXPECT_EQ(WaitExit(child), 0);
  EXPECT_EQ(received.load(), kClients * kMessages);
  EXPECT_EQ(torn.load(), 0);
}

// A raw peer of the server's socket, as a stalled or hostile program would be.
class RawPeer {
 public:
  explicit RawPeer(const std::string& name) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = THWNDConnect::ChannelFolder() + "/" + name + ".sock";
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawPeer() { close(fd_); }
  bool Send(const void* data, size_t len) {
    return send(fd_, data, len, MSG_NOSIGNAL) == ssize_t(len);
  }
  // True when the server closes the connection within the given time.
  bool ClosedByServer(int ms) {
    pollfd p{fd_, POLLIN, 0};
    char c;
    return poll(&p, 1, ms) == 1 && recv(fd_, &c, 1, 0) <= 0;
  }
  bool connected = false;

 private:
  int fd_;
};

TEST_F(MonitorChannel, PeersThatSendNothingOrHalfALengthDoNotStopTheServer) {
  StartServer();
  RawPeer silent(name);
  RawPeer half(name);
  ASSERT_TRUE(silent.connected && half.connected);
  const int16_t part = 5;
  ASSERT_TRUE(half.Send(&part, sizeof part));
  THWNDConnect client;
  OpenClient(client);
  ASSERT_TRUE(client.Active());
  EXPECT_EQ(Send(client, "-served meanwhile"), 17);
  EXPECT_EQ(inbox.Messages(), std::vector<std::string>{"-served meanwhile"});
  // Both are let go once their time is up.
  EXPECT_TRUE(silent.ClosedByServer(10000));
  EXPECT_TRUE(half.ClosedByServer(10000));
  EXPECT_EQ(Send(client, "+later"), 6);
}

// A server that answers late loses that report only. Until its answer comes, the payload it may
// still be reading stays as it is: later reports of this client and of others are dropped
// meanwhile, and all of them stay open and reach the server again once it has answered.
TEST_F(MonitorChannel, ALateAnswerDropsThatReportOnly) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  server.SetServer(true);
  server.SetFileMap(name);
  server.SetOnServerRecv([&](TObject*, void* data, int32_t len) {
    if (std::string(static_cast<const char*>(data), static_cast<size_t>(len)) == "-late") {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
    }
    inbox.Add(data, len);  // the payload as it is once the event is done with it
  });
  server.SetActive(true);
  THWNDConnect client, other;
  OpenClient(client);
  OpenClient(other);
  ASSERT_TRUE(client.Active() && other.Active());
  // Returns while the server is still inside its event.
  EXPECT_EQ(Send(client, "-late"), -1);
  EXPECT_EQ(Send(client, "-while busy"), -1);
  EXPECT_EQ(Send(other, "-other while busy"), -1);
  EXPECT_TRUE(client.Active());
  EXPECT_TRUE(other.Active());
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(Send(client, "+after"), 6);
  EXPECT_EQ(Send(other, "+other after"), 12);
  EXPECT_EQ(inbox.Messages(), (std::vector<std::string>{"-late", "+after", "+other after"}));
}

TEST_F(MonitorChannel, AServerThatNeverAnswersLosesTheReportsUntilItIsGone) {
  StartServer();
  THWNDConnect client;
  OpenClient(client);
  ASSERT_TRUE(client.Active());
  // A socket of this process (the server's process, as the block names it) that listens and
  // never accepts takes the server's place.
  std::string path = THWNDConnect::ChannelFolder() + "/" + name + ".sock";
  ASSERT_EQ(unlink(path.c_str()), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_EQ(Send(client, "-nobody answers"), -1);
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(Send(client, "-still nobody"), -1);
  EXPECT_TRUE(client.Active());
  // Once the stand-in is gone, the report it never answered is known lost and the client closes.
  close(fd);
  EXPECT_EQ(Send(client, "-gone"), -1);
  EXPECT_FALSE(client.Active());
  EXPECT_TRUE(inbox.Messages().empty());
  server.SetActive(false);
  unlink(path.c_str());
  shm_unlink(server.BlockName().c_str());
}

TEST(FindCharFrom, FirstPositionAtOrAfterFrom) {
  struct Case {
    const char* s;
    char ch;
    int32_t from;
    int32_t expected;
  };
  const Case cases[] = {
      {"a?b?c", '?', 1, 2}, {"a?b?c", '?', 2, 2}, {"a?b?c", '?', 3, 4}, {"a?b?c", '?', 5, 0},
      {"a?b?c", '?', 6, 0}, {"", '?', 1, 0},      {"?", '?', 1, 1},     {"abc", '?', 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindCharFrom(c.s, c.ch, c.from), c.expected) << c.s << " from " << c.from;
}

}  // namespace
}  // namespace qx
