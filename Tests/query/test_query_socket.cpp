// The search socket without the program: the wire format, the sockets'
// folder, the user checks at both ends, and `vtl search` falling back to
// the index file when the socket's owner hangs, hangs up or talks nonsense.
#include "query_server.h"
#include "query_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <functional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A private folder, removed with what it holds.
struct TempDir {
  std::string path;
  TempDir() {
    char templ[] = "/tmp/vtl-query-XXXXXX";
    path = mkdtemp(templ);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Sets an environment variable for one scope (null: unset).
struct EnvVar {
  std::string name;
  std::string old;
  bool had;
  EnvVar(const char *n, const char *value) : name(n) {
    const char *o = getenv(n);
    had = o != nullptr;
    if (had) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvVar() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

std::string slurp(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

vtlq::Request sample_request() {
  vtlq::Request r;
  r.dev = 0x1234;
  r.ino = 0xfedcba9876543210ull;
  r.q.mode = 2;
  r.q.kind = 1;
  r.q.min_size = 5;
  r.q.max_size = 1ull << 40;
  r.q.mtime_min = -1;
  r.q.sort = 3;
  r.q.ascending = 0;
  r.q.display_limit = 17;
  r.limit = 17;
  r.text = "invoice \xff pdf";
  r.has_text = true;
  return r;
}

TEST(QuerySocket, RequestsAndAnswersSurviveTheWire) {
  const vtlq::Request r = sample_request();
  const std::vector<char> bytes = vtlq::encode(r);
  vtlq::Request back;
  ASSERT_TRUE(vtlq::decode(bytes.data() + 12, bytes.size() - 12, &back));
  EXPECT_EQ(back.dev, r.dev);
  EXPECT_EQ(back.ino, r.ino);
  EXPECT_EQ(back.q.mode, 2);
  EXPECT_EQ(back.q.kind, 1);
  EXPECT_EQ(back.q.min_size, 5u);
  EXPECT_EQ(back.q.max_size, 1ull << 40);
  EXPECT_EQ(back.q.mtime_min, -1);
  EXPECT_EQ(back.q.sort, 3);
  EXPECT_EQ(back.q.ascending, 0);
  EXPECT_EQ(back.limit, 17);
  EXPECT_STREQ(back.q.text, r.text.c_str());
  EXPECT_EQ(back.q.exts, nullptr);  // absent stays absent, as null

  vtlq::Answer a;
  a.status = vtlq::Status::kOk;
  a.ms = 1.5;
  a.paths = {"/a", "", std::string("/x\n\x01y", 5)};
  const std::vector<char> abytes = vtlq::encode(a);
  vtlq::Answer aback;
  ASSERT_TRUE(vtlq::decode(abytes.data() + 12, abytes.size() - 12, &aback));
  EXPECT_EQ(aback.paths, a.paths);
  EXPECT_EQ(aback.ms, 1.5);
}

TEST(QuerySocket, MalformedBodiesAreRefused) {
  const std::vector<char> good = vtlq::encode(sample_request());
  const std::string body(good.begin() + 12, good.end());
  vtlq::Request r;
  struct Case {
    const char *what;
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"cut short", body.substr(0, body.size() - 1)},
      {"a byte too many", body + "x"},
      {"text longer than the body", [&] {
         std::string b = body;
         const size_t at = b.size() - 5 - 5 - 13;  // the text's length field
         b[at + 3] = 0x7f;
         return b;
       }()},
  };
  for (const Case &c : cases) EXPECT_FALSE(vtlq::decode(c.body.data(), c.body.size(), &r)) << c.what;

  vtlq::Request nul = sample_request();
  nul.text = std::string("a\0b", 3);
  const std::vector<char> nb = vtlq::encode(nul);
  EXPECT_FALSE(vtlq::decode(nb.data() + 12, nb.size() - 12, &r)) << "a NUL inside the text";
  vtlq::Request big = sample_request();
  big.limit = 4001;
  const std::vector<char> bb = vtlq::encode(big);
  EXPECT_FALSE(vtlq::decode(bb.data() + 12, bb.size() - 12, &r)) << "more rows than 4000";

  vtlq::Answer a;
  a.status = vtlq::Status::kOk;
  a.paths.assign(4001, "/p");
  const std::vector<char> ab = vtlq::encode(a);
  vtlq::Answer aback;
  EXPECT_FALSE(vtlq::decode(ab.data() + 12, ab.size() - 12, &aback)) << "more rows than 4000";
}

TEST(QuerySocket, SocketsLiveInTheRuntimeFolderOrAnOwnerOnlyFolder) {
  TempDir t;
  std::string dir, err;
  {
    EnvVar xdg("XDG_RUNTIME_DIR", t.path.c_str());
    ASSERT_TRUE(vtlq::runtime_dir(&dir, &err));
    EXPECT_EQ(dir, t.path);
    EXPECT_EQ(vtlq::search_socket_path(), t.path + "/vantrel-search.socket");
    EXPECT_EQ(vtlq::handover_socket_path(), t.path + "/vantrel.socket");
  }
  EnvVar xdg("XDG_RUNTIME_DIR", nullptr);
  EnvVar tmp("TMPDIR", t.path.c_str());
  const std::string own = t.path + "/vantrel-" + std::to_string(getuid());
  ASSERT_TRUE(vtlq::runtime_dir(&dir, &err)) << err;
  EXPECT_EQ(dir, own);
  struct stat st;
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(vtlq::search_socket_path(), own + "/vantrel-search.socket");

  // What someone else may have put there first is never used.
  struct Case {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"a folder others may enter", [&] { mkdir(own.c_str(), 0755); chmod(own.c_str(), 0755); }},
      {"a link to a folder", [&] { symlink(t.path.c_str(), own.c_str()); }},
      {"a file", [&] { close(open(own.c_str(), O_CREAT | O_WRONLY, 0700)); }},
      {"a folder of another user",
       [&] {
         mkdir(own.c_str(), 0700);
         if (chown(own.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
       }},
  };
  for (const Case &c : cases) {
    std::system(("rm -rf '" + own + "'").c_str());
    if (std::string(c.what) == "a folder of another user" && geteuid() != 0) continue;
    c.make();
    EXPECT_FALSE(vtlq::runtime_dir(&dir, &err)) << c.what;
    EXPECT_EQ(vtlq::search_socket_path(), "") << c.what;
  }
}

// A listening socket that does what `behave` says with each connection.
struct FakeInstance {
  int fd;
  std::thread thread;
  int wake[2];
  FakeInstance(const std::string &path, std::function<void(int)> behave, bool accept = true) {
    fd = vtlq::listen_at(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pipe(wake), 0);
    thread = std::thread([this, behave, accept] {
      for (;;) {
        pollfd p[2] = {{fd, static_cast<short>(accept ? POLLIN : 0), 0}, {wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 || p[1].revents) return;
        const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        behave(c);
        close(c);
      }
    });
  }
  ~FakeInstance() {
    EXPECT_EQ(write(wake[1], "x", 1), 1);
    thread.join();
    close(fd);
    close(wake[0]);
    close(wake[1]);
  }
};

// Waits until the peer is gone, or `wake` would be a better word: until
// the client hangs up, which it does when its deadline passes.
void hold_until_client_leaves(int c) {
  char buf[256];
  pollfd p{c, POLLIN, 0};
  while (poll(&p, 1, 5000) > 0 && recv(c, buf, sizeof buf, 0) > 0) {
  }
}

struct Ran {
  int rc;
  std::string out, err;
  double seconds;
};

// Runs the vtl binary with XDG_RUNTIME_DIR set to `runtime`, through bash.
Ran vtl(const TempDir &t, const std::string &runtime, const std::string &args) {
  const std::string out = t.path + "/out", err = t.path + "/err";
  const std::string cmd = "XDG_RUNTIME_DIR='" + runtime + "' '" VTL_BINARY "' " + args + " >'" +
                          out + "' 2>'" + err + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(cmd.c_str());
  Ran r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

TEST(QuerySocket, AnInstanceThatFailsToAnswerLeavesTheSearchToTheFile) {
  TempDir t;
  const std::string tree = t.path + "/tree", db = t.path + "/index.vtl";
  const std::string alone = t.path + "/alone", run = t.path + "/run";
  mkdir(tree.c_str(), 0700);
  mkdir(alone.c_str(), 0700);
  mkdir(run.c_str(), 0700);
  for (const char *name : {"alpha.txt", "alpine", "beta.pdf"})
    close(open((tree + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_EQ(std::system(("'" VTL_BINARY "' index --db '" + db + "' '" + tree + "' >/dev/null").c_str()),
            0);
  const std::string args = "search --db '" + db + "' al";
  const Ran file = vtl(t, alone, args);
  ASSERT_EQ(file.rc, 0);
  ASSERT_NE(file.out.find(tree + "/alpine\n"), std::string::npos) << file.out;
  ASSERT_NE(file.out.find(tree + "/alpha.txt\n"), std::string::npos) << file.out;

  auto send_bytes = [](int c, const std::string &s) {
    EXPECT_EQ(send(c, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  };
  auto answer_head = [](uint16_t version, uint32_t body) {
    std::string h("VTLA", 4);
    h.append(reinterpret_cast<const char *>(&version), 2);
    h.append(2, '\0');
    h.append(reinterpret_cast<const char *>(&body), 4);
    return h;
  };
  struct Case {
    const char *what;
    std::function<void(int)> behave;
    bool accept;
  } cases[] = {
      {"never accepts", [](int) {}, false},
      {"accepts and never answers", hold_until_client_leaves, true},
      {"hangs up at once", [](int) {}, true},
      {"dies mid-answer",
       [&](int c) { send_bytes(c, answer_head(1, 100) + std::string(10, 'x')); }, true},
      {"stops mid-answer", [&](int c) {
         send_bytes(c, answer_head(1, 100) + std::string(10, 'x'));
         hold_until_client_leaves(c);
       }, true},
      {"answers in another version", [&](int c) { send_bytes(c, answer_head(2, 0)); }, true},
      {"claims an oversized answer", [&](int c) { send_bytes(c, answer_head(1, 0x7fffffff)); }, true},
      {"answers garbage", [&](int c) {
         send_bytes(c, answer_head(1, 12) + std::string("\x05\0\0\0", 4) + std::string(8, 'z'));
       }, true},
  };
  for (const Case &c : cases) {
    FakeInstance fake(run + "/vantrel-search.socket", c.behave, c.accept);
    const Ran r = vtl(t, run, args);
    EXPECT_EQ(r.rc, 0) << c.what;
    EXPECT_EQ(r.out, file.out) << c.what;
    EXPECT_NE(r.err.find("searching the index file"), std::string::npos) << c.what << ": " << r.err;
    // The client gives the instance 0.8 s in all; this bound only tells a
    // fallback from a hang, with room for a loaded machine.
    EXPECT_LT(r.seconds, 3.0) << c.what;
  }

  // A socket left behind by an ended instance is nobody: no word on stderr.
  {
    FakeInstance fake(run + "/vantrel-search.socket", [](int) {});
  }
  int left = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string stale = run + "/vantrel-search.socket";
  unlink(stale.c_str());
  memcpy(a.sun_path, stale.c_str(), stale.size());
  ASSERT_EQ(bind(left, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  close(left);
  const Ran r = vtl(t, run, args);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, file.out);
  EXPECT_EQ(r.err, "");
}

// As root: a socket served by another user is not asked, and the server
// does not answer another user. Every child is forked while this process has
// no thread of its own: a child forked beside a running thread may inherit a
// lock that thread held (the sanitizers' allocators among them) and hang on
// its first allocation. `alarm` bounds each child, so a hang fails the test.
TEST(QuerySocket, AnotherUsersSocketIsRefusedAtBothEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr unsigned kChildSeconds = 30;
  TempDir t;
  ASSERT_EQ(chmod(t.path.c_str(), 0755), 0);
  const std::string theirs = t.path + "/theirs";
  mkdir(theirs.c_str(), 0700);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  const std::string their_socket = theirs + "/vantrel-search.socket";
  int ready[2], end[2];  // the child says it listens; closing `end` ends it
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(end), 0);

  // Their instance: answers every query with a path of its choosing.
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(kChildSeconds);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    vtlq::Server server([](const vtlq::Request &) {
      vtlq::Answer a;
      a.status = vtlq::Status::kOk;
      a.paths = {"/planted"};
      return a;
    });
    std::string err;
    if (!server.start(their_socket, &err)) _exit(2);
    if (write(ready[1], "x", 1) != 1) _exit(3);
    close(end[1]);
    char b;
    while (read(end[0], &b, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(end[0]);
  char b;
  int status;
  if (read(ready[0], &b, 1) != 1) {
    waitpid(pid, &status, 0);
    FAIL() << "their instance did not start: " << WEXITSTATUS(status);
  }
  vtlq::Answer answer;
  std::string why;
  EXPECT_EQ(vtlq::ask(their_socket, sample_request(), 800, &answer, &why), vtlq::Asked::kRefused);
  EXPECT_NE(why.find("65534"), std::string::npos) << why;
  close(end[1]);  // their instance ends
  close(ready[0]);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Our instance: another user connecting gets no answer. That user is
  // forked first and waits for a byte on `go` before it connects.
  const std::string ours = t.path + "/ours.socket";
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t other = fork();
  if (other == 0) {
    alarm(kChildSeconds);
    close(go[1]);
    const std::vector<char> req = vtlq::encode(sample_request());
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(5);  // the server did not start
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, ours.c_str(), ours.size());
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) _exit(2);
    // The server may hang up before the request is even sent.
    (void)!send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[64];
    _exit(recv(fd, buf, sizeof buf, 0) <= 0 ? 0 : 4);  // hung up on, nothing said
  }
  close(go[0]);
  vtlq::Server server([](const vtlq::Request &) {
    vtlq::Answer a;
    a.status = vtlq::Status::kOk;
    a.paths = {"/private"};
    return a;
  });
  const bool started = server.start(ours, &why);
  const bool opened = started && chmod(ours.c_str(), 0666) == 0;  // the folder's mode no longer protects it
  if (opened) {
    EXPECT_EQ(write(go[1], "x", 1), 1);
  }
  close(go[1]);
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(started) << why;
  ASSERT_TRUE(opened) << strerror(errno);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(server.served(), 0u);

  // And we ourselves are answered.
  ASSERT_EQ(vtlq::ask(ours, sample_request(), 800, &answer, &why), vtlq::Asked::kAnswered) << why;
  EXPECT_EQ(answer.paths, std::vector<std::string>{"/private"});
  EXPECT_EQ(server.served(), 1u);
}

}  // namespace
